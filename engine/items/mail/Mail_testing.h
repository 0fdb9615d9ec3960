// The mail world: this computer PC1 on the LAN server share with partners
// PC2 and PC3, and PC4 that the mail folder "Inbox\Projects" is not synced
// with; the folder synced with PC2 and PC3 as "PC1_F000007", the real mail
// processor and protocol writer, the machine's clock outside UTC, and mail
// as the store's person receives it (sender, submit time, message ID).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/control/clsManager.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/items/appointments/AppPartners_testing.h"
#include "engine/items/mail/clsMail.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "platform/ol/Props.h"
#include "platform/os/TextFile.h"

namespace tov::testing {

// Finds items by ID and tells a second one, as the store's index does.
class MailMonitor : public PartnerMonitor {
 public:
  using PartnerMonitor::PartnerMonitor;
  ol::mapi::Message FindItemInFolder(const std::string& psID, const ol::mapi::Folder& poFld,
                                     bool& pbDupsFound) override {
    ol::mapi::Message first;
    for (const ol::mapi::Message& m : poFld.Items()) {
      if (GetItemID(m) != psID) continue;
      if (first.IsNothing())
        first = m;
      else
        pbDupsFound = true;
    }
    return first;
  }
  ol::mapi::Folder GetFldByID(const std::string& psFldID) override {
    for (const auto& f : folders)
      if (GetFldID(f) == psFldID) return f;
    return {};
  }
};

inline constexpr uint32_t kTagSubmitTime = 0x00390040;
inline constexpr uint32_t kTagMessageID = 0x1035001E;
inline constexpr uint32_t kTagIcon = 0x10800003;
inline constexpr uint32_t kTagLastVerb = 0x10810003;
inline constexpr uint32_t kTagLastVerbTime = 0x10820040;

class MailWorldTest : public AppPartnersTest {
 protected:
  // pbRealWindows: message boxes show for real, for a scripted user.
  explicit MailWorldTest(bool pbRealWindows = false) : AppPartnersTest(pbRealWindows) {
    g_->gbMonMail = true;
    mail_ = std::make_shared<clsMailProcessor>(*g_);
    g_->goMailProc = mail_;
    g_->goManager = std::make_shared<clsManager>(*g_);
    mon_->folder_ids[s_.projects.EntryID()] = "PC1_F000007";
    mon_->synced.insert(s_.projects.EntryID());
    mon_->folder_ids[s_.drafts.EntryID()] = "PC1_F000008";
    mon_->synced.insert(s_.drafts.EntryID());
    mon_->folder_ids[s_.contacts.EntryID()] = "PC1_F000009";
    mon_->synced.insert(s_.contacts.EntryID());
    auto monitor = std::make_shared<MailMonitor>(*g_, mon_);
    monitor->folders = {s_.calendar, s_.tasks, s_.projects, s_.drafts, s_.contacts};
    monitor_ = monitor;
    g_->gofldmon = monitor_;
    g_->goInboxFld = s_.inbox;
    g_->gsDraftsEntryID = s_.drafts.EntryID();
    pc4_ = Partner("L004", "PC4");
    g_->gaComputers.push_back(pc4_);
    SyncWith(s_.projects, {"PC2", "PC3"});
    SyncWith(s_.drafts, {"PC2", "PC3"});
    SyncWith(s_.calendar, {"PC2", "PC3"});
    SyncWith(s_.contacts, {"PC2", "PC3"});
    machine_.files().MkDir("C:\\In");
  }
  ~MailWorldTest() override {
    g_->goMailProc.reset();
    g_->goManager.reset();
  }

  struct MailSpec {
    std::string subject = "Hello";
    std::string id;  // kxSCid; none when empty
    std::string sender = "Bob";
    std::string message_id;
    std::string submit = "7/1/2024 9:00:00 AM";  // UTC, as the table keeps it; none when empty
    bool unread = false;
    bool post = false;
  };
  // A saved mail (or post) of the folder, as delivered to the person.
  ol::mapi::Message Mail(const MailSpec& m, const ol::mapi::Folder* folder = nullptr) {
    const ol::mapi::Folder& f = folder ? *folder : s_.projects;
    auto b = m.post ? w_.NewItem(f, 6) : w_.NewItem(f);
    b.Set("Subject", m.subject).Tag(ol::tag::kSenderName, m.sender);
    if (!m.submit.empty()) b.Tag(kTagSubmitTime, Variant(At(m.submit.c_str())));
    if (!m.message_id.empty()) b.Tag(kTagMessageID, m.message_id);
    if (!m.id.empty()) b.Named(ol::kProgramSet, "kxSCid", m.id);
    auto saved = b.Save();
    saved.UnRead(m.unread);
    saved.Save();
    return saved;
  }
  // The wrapper of the mail folder in the folder monitor's registry.
  std::shared_ptr<clsFolder> FolderWrapper() {
    return FolderMonitorTesting::Wrap(fldmon(), s_.projects);
  }
  // The one message file written for a partner, or "" (a failure noted).
  std::string OnlyFile(const std::string& partner) {
    std::vector<std::string> texts;
    for (const std::string& f : Files(partner))
      if (f.ends_with(".txt")) texts.push_back(f);
    EXPECT_EQ(texts.size(), 1u) << partner;
    return texts.empty() ? std::string() : Content(partner, texts[0]);
  }
  // A received message file of the header and lines; its path.
  std::string Received(const std::string& header, const std::vector<std::string>& lines) {
    const std::string path = "C:\\In\\" + std::to_string(100000 + ++files_) + ".txt";
    os::TextFile out(machine_.files(), path, os::TextFile::Mode::Output);
    out.Print(header);
    for (const std::string& line : lines) out.Print(line);
    out.Close();
    return path;
  }
  Variant NamedAs(const ol::mapi::Message& item, const std::string& name, int32_t type) {
    return fldmon().GetNamedProp(item, name, type);
  }
  // Whether the item has the mirror at all (a missing one reads as empty).
  bool HasNamed(const ol::mapi::Message& item, const std::string& name) {
    const ol::mapi::Utils utils(machine_);
    const int32_t id = utils.GetIDsFromNames(item, ol::kProgramSet, name, false);
    if (id == 0) return false;
    for (uint16_t type : {ol::pt::kString8, ol::pt::kBoolean, ol::pt::kLong})
      if (!utils.GetOneProp(item, static_cast<uint32_t>(id) | type).IsEmpty()) return true;
    return false;
  }

  std::shared_ptr<clsMailProcessor> mail_;
  std::shared_ptr<clsComputer> pc4_;
  int files_ = 0;
};

}  // namespace tov::testing
