/*
 * Builds the engine's globals by hand, without the engine object, and gives tests direct access to
 * hidden items, item IDs and log files. The constructor puts the same monitor into the globals and
 * the fixture, then fills in the session, the default folders' entry IDs and two partners.
 * Wrappers made afterwards work on those globals, and the log readers look at the files written
 * through them.
 */
#include "engine/folders/Folders_testing.h"

#include <cstdio>

#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsLogging.h"
#include "platform/ol/Props.h"

namespace tov::testing {

// A counter not seen before starts at 0, so the first ID is "000001". After SetNextID with
// "000041" the next one is "000042".
std::string TestFolderMonitor::GetNextID(const std::string& psItemID) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", static_cast<int>(++counters[psItemID]));
  return text;
}

void TestFolderMonitor::SetNextID(const std::string& psItemID, const std::string& psID) {
  counters[psItemID] = std::stoi(psID);
}

std::string TestFolderMonitor::GetItemID(const ol::mapi::Message& poItem) {
  const ol::mapi::Utils utils(globals().machine());
  const int32_t id = utils.GetIDsFromNames(poItem, ol::kProgramSet, "kxSCid", false);
  if (id == 0) return {};
  // The low 16 bits of a property tag hold its type; 0x001E reads the value as a string.
  const Variant v = utils.GetOneProp(poItem, static_cast<uint32_t>(id) | 0x001E);
  return v.IsEmpty() ? std::string() : v.ToString();
}

FolderWorld::FolderWorld() : pc_(lan_.AddMachine({.name = "PC1"})) {
  g_ = std::make_unique<TestSrvGlobals>(pc_, std::make_shared<FakeServices>());
  g_->InitSharedGlobals(false, "");
  g_->syncLog = std::make_unique<clsLogging>(*g_);
  g_->syncLog->LogFile(g_->logFolder, g_->computerName + "_sync.log", "", true);
  monitor_ = std::make_shared<TestFolderMonitor>(*g_);
  g_->gofldmon = monitor_;
  // The session and the default folders, as the logon leaves them.
  g_->goRDOSession = w_.Session();
  g_->gsInboxEntryID = s_.inbox.EntryID();
  g_->gsSentMailEntryID = s_.sent.EntryID();
  g_->gsCalendarEntryID = s_.calendar.EntryID();
  g_->gsDraftsEntryID = s_.drafts.EntryID();
  g_->gsOutboxEntryID = s_.outbox.EntryID();
  pc2_ = std::make_shared<clsComputer>(*g_);
  pc2_->ID("L001");
  pc2_->Name("PC2");
  pc3_ = std::make_shared<clsComputer>(*g_);
  pc3_->ID("L002");
  pc3_->Name("PC3");
  g_->gaComputers = {pc2_, pc3_};
  g_->gbHasSyncFlds = true;
}

// The globals and the fixture both own the monitor, which refers back to the globals. Releasing
// both here ends it while g_ is still whole, unless a test holds another reference.
FolderWorld::~FolderWorld() {
  g_->gofldmon.reset();
  monitor_.reset();
}

std::shared_ptr<clsFolder> FolderWorld::Bind(const ol::mapi::Folder& f, bool refresh) {
  auto wrapper = std::make_shared<clsFolder>(*g_);
  wrapper->SetFolder(f, refresh);
  return wrapper;
}

void FolderWorld::PutHidden(const ol::mapi::Folder& f, const std::string& subject,
                            const std::string& body) {
  w_.NewHidden(f, subject).Set("Body", body).Save();
}

std::string FolderWorld::Hidden(const ol::mapi::Folder& f, const std::string& subject) {
  const auto item = f.HiddenItems().Item(subject);
  return item.IsNothing() ? "<none>" : item.Body();
}

int FolderWorld::CountHidden(const ol::mapi::Folder& f, const std::string& subject) {
  // Walks all hidden items, because a lookup by subject returns one item and would not reveal a
  // second with the same subject.
  int n = 0;
  for (const auto& item : f.HiddenItems())
    if (item.Subject() == subject) ++n;
  return n;
}

// The ID goes into the same named property that GetItemID reads, and doubles as the subject so a
// test can recognise the item.
void FolderWorld::PutItem(const ol::mapi::Folder& f, const std::string& item_id) {
  w_.NewItem(f).Set("Subject", item_id).Named(ol::kProgramSet, "kxSCid", item_id).Save();
}

std::vector<std::string> FolderWorld::Log() {
  return ReadLines(pc_, g_->logFolder + "\\PC1_Tovimer.log", true);
}

std::vector<std::string> FolderWorld::SyncLog() {
  return ReadLines(pc_, g_->logFolder + "\\PC1_sync.log", true);
}

std::vector<std::string> FolderWorld::LogWith(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : Log())
    if (line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace tov::testing
