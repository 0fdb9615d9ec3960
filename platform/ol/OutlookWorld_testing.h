// The Outlook fixture every subsystem's tests use: a machine's in-memory
// profile with the standard stores and folders, item builders, the person
// at the keyboard, another program, injected faults and an event log.
// A test acts, checks nothing was delivered yet, runs the loop, then checks.
#pragma once

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Outlook.h"
#include "platform/os/Machine.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol::testing {

using Values = std::initializer_list<std::pair<std::string_view, Variant>>;

// The error code an action raised (0 when it raised none), under the name the
// store tests read it by.
inline constexpr auto& Raised = os::testing::ErrorOf;

// Handles by role. Personal Folders (kind 2, the default store) has its ten
// default folders, Inbox\Projects, Contacts\Family and a search folder;
// Archive (kind 1) has Deleted Items, a calendar and a contacts folder, and
// its named IDs start elsewhere, so no program property shares a tag with
// the first store.
struct Standard {
  std::string profile;
  mapi::Store personal, archive;
  mapi::Folder personalRoot, deleted, inbox, outbox, sent, calendar, contacts, journal, notes,
      tasks, drafts, projects, family, search;
  mapi::Folder archiveRoot, archiveDeleted, archiveCalendar, archiveContacts;
};

class ItemBuilder {
 public:
  ItemBuilder(mapi::Message item) : item_(std::move(item)) {}
  ItemBuilder& Set(std::string_view name, const Variant& value);
  // A named property by name; type 0 takes the value's own type.
  ItemBuilder& Named(std::string_view set, std::string_view name, const Variant& value,
                     uint16_t type = 0);
  ItemBuilder& Tag(uint32_t tag, const Variant& value);
  mapi::Message Save();

 private:
  mapi::Message item_;
};

// The person at the keyboard: works through Outlook, so through the live
// objects the program shares.
class User {
 public:
  explicit User(std::shared_ptr<ProfileStore>& ps) : ps_(ps) {}
  void Edit(const Object& item, Values values) const;
  void MarkRead(const Object& item, bool read = true) const;
  // A contact's picture: an attachment "ContactPicture.jpg" of that many
  // bytes with the contact-picture flag, replacing any picture it had; 0
  // bytes removes it. Saved.
  void SetPicture(const Object& contact, int32_t bytes) const;
  // A distribution list's members as the person edits them; each saved.
  void AddMember(const Object& list, const Object& contact, int32_t address_index = 0) const;
  void AddOneOffMember(const Object& list, const std::string& name, const std::string& address,
                       const std::string& address_type = "SMTP") const;
  void RemoveMember(const Object& list, int32_t index) const;
  void Delete(const Object& item_or_folder) const;
  mapi::Message Move(const Object& item, const Object& folder) const;
  mapi::Message Copy(const Object& item) const;
  mapi::Folder AddFolder(const Object& parent, const std::string& name,
                         const Variant& type = {}) const;
  void RenameFolder(const Object& folder, const std::string& name) const;
  // Moves or copies a folder with its sub-tree under another folder.
  void MoveFolder(const Object& folder, const Object& parent) const;
  mapi::Folder CopyFolder(const Object& folder, const Object& parent) const;
  mapi::Store AddStore(const std::string& name, int kind) const;
  // Closes a data file: the store leaves the profile (StoreRemove, and
  // FolderRemove on the name space's folders).
  void CloseStore(const mapi::Store& store) const;
  // Renames the store, which is renaming its top-level folder.
  void RenameStore(const mapi::Store& store, const std::string& name) const;
  // Windows: the inspector shows one item; the active explorer shows a
  // folder (one is opened on the first switch).
  void OpenInspector(const Object& item) const;
  void CloseInspector() const;
  void SwitchFolder(const Object& folder) const;
  // Several explorers: opened on a folder (or none) and activated; each
  // event is posted.
  Explorer OpenExplorer(const Object& folder) const;
  void ActivateExplorer(const Explorer& explorer) const;
  void SwitchFolder(const Explorer& explorer, const Object& folder) const;
  void CloseExplorer(const Explorer& explorer) const;
  // A mail arrives: NewMail is posted.
  void DeliverMail() const;
  // The language the person set for the host's user interface.
  void SetUiLanguage(int32_t language_id) const;
  // The master category list as the person edits it, by name.
  void AddCategory(const std::string& name, int32_t color) const;
  void RemoveCategory(const std::string& name) const;
  void RecolourCategory(const std::string& name, int32_t color) const;
  // Closes the active explorer.
  void CloseExplorer() const;
  // Dismisses every due reminder and closes the reminder window.
  void DismissReminders() const;
  bool ReminderWindowOpen() const;

 private:
  std::shared_ptr<ProfileStore>& ps_;
};

// Another program writing the records: a dirty save afterwards raises
// 0x80040109, and a removed record 0x8004010A.
class Other {
 public:
  explicit Other(std::shared_ptr<ProfileStore>& ps) : ps_(ps) {}
  void Edit(const Object& item, Values values) const;
  void SetTag(const Object& item, uint32_t tag, const Variant& value) const;
  // A read-state change: no new modification time (Edit takes "UnRead" too).
  void MarkRead(const Object& item, bool read = true) const;
  void Remove(const Object& item) const;

 private:
  std::shared_ptr<ProfileStore>& ps_;
};

class FaultSwitches {
 public:
  explicit FaultSwitches(std::shared_ptr<ProfileStore>& ps) : ps_(ps) {}
  // The next `times` calls of op (on that entry ID, or any) raise code,
  // after `after` of them have passed.
  void Fail(Op op, int32_t code, int times = 1, const std::string& entry_id = {},
            int after = 0) const;
  void Clear() const;
  void SetStoreOffline(const mapi::Store& store, bool on = true) const;
  void SetNoAccess(const mapi::Store& store, bool on = true) const;
  void SetReadOnly(const mapi::Store& store, bool on = true) const;
  // The disk of the profile's file full: no change reaches the file.
  void SetDiskFull(bool on = true) const;

 private:
  std::shared_ptr<ProfileStore>& ps_;
};

// Records delivered events as lines, in delivery order:
// "ItemAdd Inbox 'Hello'", "ItemRemove Inbox", "FolderChange Personal Folders 'Inbox'".
class EventLog {
 public:
  EventLog();
  ~EventLog();
  EventLog(const EventLog&) = delete;
  EventLog& operator=(const EventLog&) = delete;
  // Sinks the folder's items and sub-folders (in the MAPI view).
  void Sink(const Object& folder);
  void SinkStores(const mapi::Session& session);
  // The name space's folders, the IPM roots: "FolderAdd NameSpace 'Backup'".
  void SinkNameSpace(const ol::NameSpace& ns);
  const std::vector<std::string>& Lines() const { return *lines_; }
  // The lines so far, and a clean log.
  std::vector<std::string> Take();
  // Ends every subscription.
  void Reset();

 private:
  class FolderSink;
  class StoreSink;
  class NameSpaceSink;
  std::shared_ptr<std::vector<std::string>> lines_;
  std::vector<std::unique_ptr<FolderSink>> folders_;
  std::vector<std::unique_ptr<StoreSink>> stores_;
  std::vector<std::unique_ptr<NameSpaceSink>> name_spaces_;
};

class OutlookWorld {
 public:
  struct Options {
    bool in_memory = true;  // false: the profile files, for restart tests
  };
  explicit OutlookWorld(os::Machine& machine) : OutlookWorld(machine, Options{}) {}
  OutlookWorld(os::Machine& machine, Options options);
  ~OutlookWorld();
  OutlookWorld(const OutlookWorld&) = delete;
  OutlookWorld& operator=(const OutlookWorld&) = delete;

  os::Machine& machine() const { return machine_; }
  Outlook& outlook() const;
  // Makes the standard profile (once) and returns its handles.
  Standard StandardProfile();
  // A restart: drops the world's handles, closes the profile file and opens
  // it again, returning the standard handles read from the file. Handles the
  // test still holds keep the old profile open, so the open then raises
  // 0x80040111. Profiles in memory cannot be reopened (5).
  Standard Reopen();
  const std::shared_ptr<ProfileStore>& store() const { return ps_; }

  // A session logged on to the profile, and the object model's name space.
  mapi::Session Session() const;
  ol::NameSpace NameSpace() const { return ol::NameSpace(ps_); }
  mapi::Utils Utils() const { return mapi::Utils(machine_); }

  // The host as the Parts see it: the version text (Application.Version,
  // default "16.0.0.0"; "9.0.0.0" is Outlook 2000, "12.0.0.0" 2007,
  // "15.0.0.0" 2013) and the Exchange connection mode (default 0); both are
  // kept in the profile.
  void SetVersion(const std::string& version) const { ps_->SetVersion(version); }
  void SetExchangeConnectionMode(int32_t mode) const { ps_->SetExchangeMode(mode); }
  // A store's data files as its PstPath, OstPath and IsCached report them.
  // The standard profile gives each store a ".pst" under the machine's home.
  void SetStoreFiles(const mapi::Store& store, const std::string& pst, const std::string& ost,
                     bool cached) const {
    ps_->SetStoreFiles(store.index(), pst, ost, cached);
  }

  // An unsaved item of the type (Empty: the folder's) in the folder.
  ItemBuilder NewItem(const Object& folder, const Variant& type = {}) const;
  // An unsaved hidden item of "IPM.Note.Tovimer" in the folder.
  ItemBuilder NewHidden(const Object& folder, const std::string& subject) const;

  // Exceptions of a recurring appointment, as Outlook keeps them: a changed
  // occurrence with its own item (the values as an appointment's members),
  // or a deleted one. The master stays unsaved for the caller's save.
  void ChangeOccurrence(const Object& master, Date original_date, Values values) const;
  void DeleteOccurrence(const Object& master, Date original_date) const;
  // The birthday (or anniversary) appointment Outlook makes for a contact:
  // "<Subject>'s Birthday", all day on the date, yearly without end, linked
  // to the contact, saved in the default calendar.
  mapi::Message OutlookBirthday(const Object& contact, bool birthday = true) const;

  const testing::User& User() const { return user_; }
  const testing::Other& Other() const { return other_; }
  const FaultSwitches& Faults() const { return faults_; }
  EventLog& Events() { return events_; }

 private:
  os::Machine& machine_;
  const bool in_memory_;
  std::shared_ptr<ProfileStore> ps_;
  std::unique_ptr<Standard> standard_;
  testing::User user_{ps_};
  testing::Other other_{ps_};
  FaultSwitches faults_{ps_};
  EventLog events_;
};

// A gtest fixture with one machine ("PC1", zone given by Zone()) and the
// standard profile in memory.
class WorldTest : public ::testing::Test {
 public:
  explicit WorldTest(std::string zone = "UTC")
      : machine_(lan_.AddMachine({.name = "PC1", .zone = std::move(zone)})) {}

  os::Machine& machine() { return machine_; }
  // Runs the posted events, as the loop would.
  void Pump() { machine_.loop().RunPending(); }
  void Advance(int64_t ms) { lan_.Advance(ms); }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& machine_;
  OutlookWorld w{machine_};
  Standard s = w.StandardProfile();
};

}  // namespace tov::ol::testing
