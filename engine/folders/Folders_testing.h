// A small world for the folder wrappers: this computer PC1 with the
// standard groupware profile, two partner computers PC2 (L001) and PC3
// (L002), the engine's globals with the main and sync logs, and a folder
// monitor whose ID counters and item IDs live in memory.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov {

// Reaches the registry's and the wrapper's private parts.
class FolderMonitorTesting {
 public:
  static std::shared_ptr<clsFolder> Wrap(clsFolderMonitor& m, const ol::mapi::Folder& f,
                                         bool refresh = false) {
    return m.WrapFolder(f, refresh);
  }
  static const std::string& FldsToCheck(const clsFolderMonitor& m) { return m.msFldsToCheck; }
  static void FldsToCheck(clsFolderMonitor& m, const std::string& v) { m.msFldsToCheck = v; }
  static bool SinksItems(const clsFolder& w) { return w.mordoItems.IsSet(); }
  static bool SinksSubFolders(const clsFolder& w) { return w.mordoSubFlds.IsSet(); }
  static bool IsInbox(const clsFolder& w) { return w.mbIsInbox; }
  static bool IsDrafts(const clsFolder& w) { return w.mbIsDrafts; }
  // The registry's private removal and store walk.
  static void DeleteWrapper(clsFolderMonitor& m, const ol::mapi::Folder& f) {
    m.DeleteFldWrapper(f);
  }
  static void RemoveHidMsgs(clsFolderMonitor& m, const ol::mapi::Folder& f) {
    m.RemoveUnSyncedFldHidMsgs(f);
  }
};

namespace testing {

// The item change detection's counters and item IDs, as this world keeps
// them: counters in memory, item IDs read from "kxSCid".
class TestFolderMonitor : public clsFolderMonitor {
 public:
  explicit TestFolderMonitor(SrvGlobals& g) : clsFolderMonitor(g) {}

  std::string GetNextID(const std::string& psItemID) override;
  void SetNextID(const std::string& psItemID, const std::string& psID) override;
  std::string GetItemID(const ol::mapi::Message& poItem) override;

  std::map<std::string, int32_t> counters;
};

class FolderWorld : public ::testing::Test {
 protected:
  FolderWorld();
  ~FolderWorld() override;

  SrvGlobals& g() { return *g_; }
  TestFolderMonitor& monitor() { return *monitor_; }
  // A new wrapper in the registry, bound to the folder.
  std::shared_ptr<clsFolder> Wrap(const ol::mapi::Folder& f, bool refresh = false) {
    return FolderMonitorTesting::Wrap(*monitor_, f, refresh);
  }
  // A short-lived wrapper of its own, outside the registry.
  std::shared_ptr<clsFolder> Bind(const ol::mapi::Folder& f, bool refresh = false);

  // The folder's hidden item of that subject, written or read directly.
  void PutHidden(const ol::mapi::Folder& f, const std::string& subject, const std::string& body);
  // The body, or "<none>" when there is no such item.
  std::string Hidden(const ol::mapi::Folder& f, const std::string& subject);
  int CountHidden(const ol::mapi::Folder& f, const std::string& subject);
  // An item of the folder with the item ID.
  void PutItem(const ol::mapi::Folder& f, const std::string& item_id);

  std::vector<std::string> Log();
  std::vector<std::string> SyncLog();
  // The main log's lines that hold the text.
  std::vector<std::string> LogWith(const std::string& text);

  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_;
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::unique_ptr<TestSrvGlobals> g_;
  std::shared_ptr<TestFolderMonitor> monitor_;
  std::shared_ptr<clsComputer> pc2_, pc3_;
};

}  // namespace testing
}  // namespace tov
