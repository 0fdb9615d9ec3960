// The notes world: this computer PC1 on the LAN server share with partners
// PC2 and PC3 (and a third, PC4, the notes folder is not synced with), the
// notes folder synced with PC2 and PC3 as "PC1_F000003", the real note
// processor and protocol writer, and received message files made from
// lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/control/clsManager.h"
#include "engine/items/appointments/AppPartners_testing.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "platform/os/TextFile.h"

namespace tov::testing {

// Finds items by ID and tells a second one.
class NoteMonitor : public PartnerMonitor {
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
};

class NotesWorldTest : public AppPartnersTest {
 protected:
  explicit NotesWorldTest(bool pbRealWindows = false) : AppPartnersTest(pbRealWindows) {
    g_->gbMonNotes = true;
    notes_ = std::make_shared<clsNoteProcessor>(*g_);
    g_->goNoteProc = notes_;
    g_->goManager = std::make_shared<clsManager>(*g_);
    mon_->folder_ids[s_.notes.EntryID()] = "PC1_F000003";
    mon_->synced.insert(s_.notes.EntryID());
    auto monitor = std::make_shared<NoteMonitor>(*g_, mon_);
    monitor->folders = {s_.calendar, s_.tasks, s_.notes};
    monitor_ = monitor;
    g_->gofldmon = monitor_;
    pc4_ = Partner("L004", "PC4");
    g_->gaComputers.push_back(pc4_);
    SyncWith(s_.notes, {"PC2", "PC3"});
    machine_.files().MkDir("C:\\In");
  }
  ~NotesWorldTest() override {
    g_->goNoteProc.reset();
    g_->goManager.reset();
  }

  // A saved note of the notes folder.
  ol::mapi::Message Note(const std::string& subject, const std::string& body, int32_t color,
                         const std::string& id = "", const std::string& cats = "") {
    auto b = w_.NewItem(s_.notes)
                 .Set("Subject", subject)
                 .Set("Body", body)
                 .Set("Color", Variant(color))
                 .Set("Categories", cats);
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  // The header of a partner's note file for the notes folder here.
  static std::string Header(const std::string& type, const std::string& id,
                            const std::string& fld_id = "PC1_F000003",
                            const std::string& lmt = "3/1/2024 8:00:00 AM") {
    return type + "#$SYN#$" + id + "#%2/1/2024 8:00:00 AM#%" + lmt +
           "#%Personal Folders0#$Notes5#*" + fld_id;
  }
  // The four lines a writer puts after the header.
  static std::vector<std::string> Lines(int32_t color, const std::string& cats,
                                        const std::string& subject, const std::string& body) {
    return {"Color #$# " + std::to_string(color), "Categories #$# " + (cats.empty() ? " " : cats),
            "Subject #$# " + subject, "Body #$# " + body};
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
  bool Exists(const std::string& path) { return machine_.files().FileExists(path); }

  // The notes of the folder, as "subject|body|colour|ID".
  std::vector<std::string> Notes(const ol::mapi::Folder& f) {
    std::vector<std::string> out;
    for (const ol::mapi::Message& m : f.Items())
      out.push_back(m.Subject() + "|" + m.Body() + "|" + std::to_string(m.Get("Color").ToInt32()) +
                    "|" + Named(m, "kxSCid"));
    return out;
  }
  // The note of the folder with the ID, read afresh.
  ol::mapi::Message ByID(const std::string& id) {
    for (const ol::mapi::Message& m : s_.notes.Items())
      if (Named(m, "kxSCid") == id) return m;
    return {};
  }
  ol::mapi::Message OnlyNote() {
    ol::mapi::Message found;
    for (const ol::mapi::Message& m : s_.notes.Items()) found = m;
    return found;
  }
  // What the import raised; 0 when it ended normally.
  int32_t Import(const std::string& type, const std::string& path, clsComputer* from = nullptr) {
    return os::testing::ErrorOf([&] { notes_->pmsgImportNote(type, path, from ? *from : *pc2_); });
  }

  std::shared_ptr<clsNoteProcessor> notes_;
  std::shared_ptr<clsComputer> pc4_;
  int files_ = 0;
};

}  // namespace tov::testing
