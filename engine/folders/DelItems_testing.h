// A world for the Deleted Items watcher and the duplicate removal: the
// engine started the way the add-in starts it (so questions and notices are
// real windows the scripted user answers), the standard profile, and a
// folder monitor that keeps the program's named properties in the store and
// records the delete messages it is asked for.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/clsInt.h"
#include "engine/folders/clsFldDelItmsWrap.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov::testing {

class DelItemsMonitor : public clsFolderMonitor {
 public:
  explicit DelItemsMonitor(SrvGlobals& g) : clsFolderMonitor(g) {}

  Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                       int32_t eMapiType) override;
  void SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                    const Variant& pvValue, int32_t eMapiType) override;
  std::string GetItemID(const ol::mapi::Message& poItem) override;
  void SetItemID(const ol::mapi::Message& poItem, const std::string& psID) override;
  int32_t GetNamedPropTag(const ol::mapi::Folder& poFld, const std::string& sPropertyName,
                          int32_t eMapiType) override;
  ol::mapi::Message FindItemInFolder(const std::string& psID, const ol::mapi::Folder& poFld,
                                     bool& pbDupsFound) override;
  // "ITMDEL <id> <folder>".
  void CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder& poFld,
                        const PartnerList* pcolComps, bool pbDuringSyncMerge) override;
  std::vector<std::string> GetItemLogicalIDs(const ol::mapi::Message& poItem) override;
  std::optional<std::vector<ol::mapi::Message>> FindItemsOnLogicalID(
      const ol::mapi::Folder& poFld, const ol::mapi::Message& poItem,
      const std::vector<std::string>& pasLogIDs) override;
  // A recurring item whose subject holds "Birthday".
  bool IsBirthdayOrAnniv(const ol::mapi::Message& poItem) override;
  bool IsContactShared(const ol::mapi::Message& poItem) override;
  // "CNTDEL <id> <folder or -> <synced>".
  void CreateContDelMsg(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld,
                        bool pbIsSynced) override;
  bool IsAppShared(const ol::mapi::Message& poItem) override;
  void CreateAppDelMsg(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld,
                       bool pbIsSynced) override;
  // "stop <folder>", then " keeping wrappers" and " with <computer>" where
  // the call asks for less than the whole tree with everybody.
  void StopFldAndSubfldsSyncing(const ol::mapi::Folder& poFld, bool pbDeleteWrappers,
                                clsComputer* poComp) override;
  std::string GetFldID(const ol::mapi::Folder& poFld) override;

  std::vector<std::string> calls;
  // Item IDs shared with some partner.
  std::set<std::string> shared;
  // Named properties whose reads fail with this number.
  std::map<std::string, int32_t> read_faults;
  // Folder IDs by entry ID, where a test gives one.
  std::map<std::string, std::string> folder_ids;
  // The logical-ID read fails with this number when not 0.
  int32_t logical_id_fault = 0;
};

class DelItemsWorld : public ::testing::Test {
 protected:
  DelItemsWorld();
  ~DelItemsWorld() override;

  SrvGlobals& g() { return engine_->globals(); }
  DelItemsMonitor& mon() { return *monitor_; }
  std::vector<std::string> Log();
  std::vector<std::string> LogWith(const std::string& text);
  // A saved item of the folder's kind with an item ID, a folder ID and
  // further values.
  ol::mapi::Message Item(const ol::mapi::Folder& f, const std::string& id,
                         const std::string& fld_id, ol::testing::Values values = {});
  std::string Named(const ol::mapi::Message& item, const std::string& prop);
  // The manager's timer calls, as the fake noted them.
  int TimerCalls(const std::string& name);
  // The folder wrapped with that folder ID, synced with PC2 unless not.
  std::shared_ptr<clsFolder> Wrapped(const ol::mapi::Folder& f, const std::string& fld_id,
                                     bool synced = true);

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<DelItemsMonitor> monitor_;
  std::shared_ptr<clsFldDelItmsWrap> wrap_;
  std::shared_ptr<clsComputer> pc2_;
  // Run by the fake manager when "ItemDeleted" fires, as the dispatch does.
  bool dispatch_item_deleted_ = false;
};

}  // namespace tov::testing
