// The journal world: this computer PC1 in the zone given, on the LAN server
// share with partners PC2 and PC3, the journal folder synced with both as
// "PC1_F000004", the real journal processor and protocol writer, journal
// entries made from fields, and received message files (with their item
// files) made from lines.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/control/clsManager.h"
#include "engine/items/journal/clsJournal.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/notes/Notes_testing.h"
#include "platform/os/TextFile.h"

namespace tov::testing {

class JournalWorldTest : public AppPartnersTest {
 protected:
  // pbRealWindows: the engine's windows show for real, each needing a
  // scripted user.
  explicit JournalWorldTest(const char* pzZone, bool pbRealWindows = false)
      : AppPartnersTest(pbRealWindows, pzZone) {
    g_->gbMonJournal = true;
    g_->settings.SyncPrivateJournal = false;
    journal_ = std::make_shared<clsJournalProcessor>(*g_);
    g_->goJournalProc = journal_;
    g_->goManager = std::make_shared<clsManager>(*g_);
    mon_->folder_ids[s_.journal.EntryID()] = "PC1_F000004";
    mon_->synced.insert(s_.journal.EntryID());
    // Finds entries by ID and tells a second one.
    auto monitor = std::make_shared<NoteMonitor>(*g_, mon_);
    monitor->folders = {s_.calendar, s_.tasks, s_.journal};
    monitor_ = monitor;
    g_->gofldmon = monitor_;
    SyncWith(s_.journal, {"PC2", "PC3"});
    machine_.files().MkDir("C:\\In");
  }
  ~JournalWorldTest() override {
    g_->goJournalProc.reset();
    g_->goManager.reset();
    g_->goRemDataProc.reset();
  }

  // A saved entry of the journal folder, its times local.
  ol::mapi::Message Entry(const std::string& subject, const char* start, const char* end,
                          const std::string& id = "") {
    auto b = w_.NewItem(s_.journal)
                 .Set("Subject", subject)
                 .Set("Start", At(start))
                 .Set("End", At(end))
                 .Set("Type", "Phone call");
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  // The header data after the type, as a partner writes it.
  static std::string Header(const std::string& id, bool whole, const std::string& start_gmt,
                            const std::string& end_gmt, const std::string& subject,
                            const std::string& fld_id = "PC1_F000004") {
    return "SYN#$" + id + "#$" + (whole ? "M" : "-") + "#$600#%7/1/2024 12:00:00 PM#%" + start_gmt +
           "#$" + end_gmt + "#$" + subject + "#%Personal Folders0#$Journal4#*" + fld_id + "#%-";
  }
  // A received message file of the type, header data and lines; its path.
  std::string Received(const std::string& type, const std::string& data,
                       const std::vector<std::string>& lines = {}) {
    const std::string path = "C:\\In\\" + std::to_string(100000 + ++files_) + ".txt";
    os::TextFile out(machine_.files(), path, os::TextFile::Mode::Output);
    out.Print(type + "#$" + data);
    for (const std::string& line : lines) out.Print(line);
    out.Close();
    return path;
  }
  // The item file beside a received message, saved from the entry.
  void ItemFileOf(const std::string& txt, const ol::mapi::Message& entry) {
    entry.SaveAs(JournalItemFilePath(txt), ol::ItemBase::kSaveAsMsg);
  }
  // What the import raised; 0 when it ended normally.
  int32_t Import(const std::string& type, const std::string& path) {
    std::string data;
    {
      os::TextFile in(machine_.files(), path, os::TextFile::Mode::Input);
      data = in.LineInput();
      in.Close();
    }
    data = data.substr(data.find("#$") + 2);
    return os::testing::ErrorOf([&] { journal_->pmsgImportJournal(type, data, path, *pc2_); });
  }
  // The entries of the journal folder, as "subject|ID".
  std::vector<std::string> Entries() {
    std::vector<std::string> out;
    for (const ol::mapi::Message& m : s_.journal.Items())
      out.push_back(m.Subject() + "|" + Named(m, "kxSCid"));
    return out;
  }
  void ClearJournal() {
    std::vector<ol::mapi::Message> all;
    for (const ol::mapi::Message& m : s_.journal.Items()) all.push_back(m);
    for (const ol::mapi::Message& m : all) m.Delete();
  }
  ol::mapi::Message ByID(const std::string& id) {
    for (const ol::mapi::Message& m : s_.journal.Items())
      if (Named(m, "kxSCid") == id) return m;
    return {};
  }

  std::shared_ptr<clsJournalProcessor> journal_;
  int files_ = 0;
};

}  // namespace tov::testing
