// A folder monitor for the item tests that find items by ID: the named
// properties kept in the store (NewNamedPropFolderMonitor), folder IDs
// from the services' map in both directions, named-property tags of the
// program set, the item of an ID found by a table restriction, and
// deletions noted in the services' events.
#pragma once

#include <memory>
#include <string>

#include "engine/control/Control_testing.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"

namespace tov::testing {

// Forwards the plain named-property calls to named_ and answers the lookups by ID itself, from the
// store's tables and the services' map. The map and the event list are shared with the services,
// so folders registered after construction are found too.
class ItemFolderMonitor : public clsFolderMonitor {
 public:
  ItemFolderMonitor(const FakeServices& services, SrvGlobals& g)
      : clsFolderMonitor(g),
        g_(g),
        named_(NewNamedPropFolderMonitor(services, g)),
        folder_ids_(services.folder_ids),
        events_(services.events) {}

  ol::mapi::Folder GetRDOfld(const ol::Object& poFld) override { return named_->GetRDOfld(poFld); }
  std::string GetFldID(const ol::mapi::Folder& poFld) override { return named_->GetFldID(poFld); }
  Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                       int32_t eMapiType) override {
    return named_->GetNamedProp(poItem, psProp, eMapiType);
  }
  void SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                    const Variant& pvValue, int32_t eMapiType) override {
    named_->SetNamedProp(poItem, psProp, pvValue, eMapiType);
  }
  std::string GetItemID(const ol::mapi::Message& poItem) override {
    return named_->GetItemID(poItem);
  }
  void SetItemID(const ol::mapi::Message& poItem, const std::string& psID) override {
    named_->SetItemID(poItem, psID);
  }
  void SetToviLMT(const ol::mapi::Message& poItem) override { named_->SetToviLMT(poItem); }
  void SetIDsInNamedProps(const ol::mapi::Message& poItem, const std::string& psID,
                          const std::string& psFldID) override {
    named_->SetIDsInNamedProps(poItem, psID, psFldID);
  }

  ol::mapi::Folder GetFldByID(const std::string& psFldID) override {
    if (psFldID.empty()) return {};
    // The map runs from entry ID to folder ID, so this direction searches the values; a folder ID
    // listed twice gives the first in entry-ID order.
    for (const auto& [entry_id, id] : *folder_ids_)
      if (id == psFldID) return g_.goRDOSession->GetFolderFromID(entry_id);
    return {};
  }
  int32_t GetNamedPropTag(const ol::mapi::Folder& poFld, const std::string& sPropertyName,
                          int32_t eMapiType) override {
    const ol::mapi::Utils utils(g_.machine());
    const int32_t id = utils.GetIDsFromNames(poFld, ol::kProgramSet, sPropertyName, true);
    // A MAPI tag holds the property ID in its upper 16 bits and the type in the lower: 0x80050000
    // with the string type 0x001E gives 0x8005001E.
    return id | (eMapiType == 0 ? ol::pt::kString8 : ol::pt::kLong);
  }
  ol::mapi::Message FindItemInFolder(const std::string& psID, const ol::mapi::Folder& poFld,
                                     bool& pbDupsFound) override {
    const ol::mapi::Utils utils(g_.machine());
    // Looked up without creating: 0 means the name has no ID yet, so no item can carry it and no
    // table is needed.
    const int32_t id = utils.GetIDsFromNames(poFld, ol::kProgramSet, "kxSCid", false);
    if (id == 0) return {};
    const ol::mapi::Table table = poFld.Items().MAPITable();
    // Named-property IDs begin at 0x8000, so the tag is negative as int32_t; the cast gives the
    // unsigned tag.
    table.Filter().Set(ol::Restriction::Property(static_cast<uint32_t>(id) | ol::pt::kString8,
                                                 ol::RELOP_EQ, Variant(psID)));
    ol::mapi::Message found;
    if (table.FindFirst()) {
      // The row's first column is taken as the binary entry ID.
      found = g_.goRDOSession->GetMessageFromID(utils.HexFromBinary(table.GetRow().at(0)),
                                                poFld.StoreID());
      // Only ever set to true, so the caller clears it first; the first match is returned either
      // way.
      if (table.FindNext()) pbDupsFound = true;
    }
    return found;
  }
  std::string GetItemDesc(const ol::mapi::Message& poItem) override {
    return poItem.MessageClass() == "IPM.Appointment" ? "appointment" : "item";
  }
  void CreateItemChangedMsg(const ol::mapi::Message& poItem,
                            const ol::mapi::Folder& poFld) override {
    events_->push_back("CreateItemChangedMsg(" + poItem.Subject() + "," + poFld.Name() + ")");
  }
  void DeleteItem(const ol::mapi::Message& poItem, bool pbDelPermanent) override {
    std::string name = poItem.Subject();
    // An item without FileAs is noted by its subject. Both are read before Delete, while the item
    // still answers.
    try {
      name = poItem.Get("FileAs").ToString();
    } catch (const Error&) {
    }
    events_->push_back("DeleteItem(" + name + "," + (pbDelPermanent ? "True" : "False") + ")");
    poItem.Delete();
    // Permanent removal is a second Delete on the same object; the event is noted once for both.
    if (pbDelPermanent) poItem.Delete();
  }

 private:
  // Held by reference, so the globals have to outlive this monitor.
  SrvGlobals& g_;
  std::shared_ptr<clsFolderMonitor> named_;
  std::shared_ptr<std::map<std::string, std::string>> folder_ids_;
  std::shared_ptr<std::vector<std::string>> events_;
};

}  // namespace tov::testing
