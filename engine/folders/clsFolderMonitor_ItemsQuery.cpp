// The folder monitor's changed-item query: one restriction on the folder's
// contents table, the entry IDs of the matching rows, and only those items
// opened.
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/folders/clsFolderMonitor_Items.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"

namespace tov {

using namespace items_internal;

namespace {

// The low word 0x0040 is MAPI's time type, so the value compared with this tag has to be a date.
constexpr uint32_t kPrLastModificationTime = 0x30080040;

using ol::Restriction;

// Items that carry a folder ID other than this folder's.
std::vector<Restriction> FromOtherFolder(uint32_t fldTag, const std::string& fldID) {
  // The terms are alternatives to nothing by themselves: both callers join them with And, so that
  // an item without a folder ID, or with an empty one, does not count as foreign.
  return {Restriction::Exist(fldTag), Restriction::Property(fldTag, ol::RELOP_NE, Variant(fldID)),
          Restriction::Property(fldTag, ol::RELOP_NE, Variant(std::string()))};
}

}  // namespace

// Works in two guarded stages. A failure up to the restriction is logged and gives nullopt; a
// failure while the rows are walked ends the walk and keeps what was found so far. No match gives
// nullopt too, so the caller cannot tell it from a failed query.
std::optional<std::vector<ol::Object>> clsFolderMonitor::GetChangedItems(
    const ol::mapi::Folder& poFld, Date pFromDate) {
  // Logged as "Line#", so each number has to stay with the statements that follow it; a failing
  // Restrict reports 13.
  int16_t step = 0;
  std::optional<ol::mapi::Table> table;
  // Runs on both ways out. Clearing the filter can itself fail, and that is swallowed so that the
  // table is still dropped and ReleaseUtils still runs.
  auto release = [&] {
    try {
      if (table) table->Filter().Clear();
    } catch (const Error&) {
    }
    table.reset();
    ReleaseUtils(g_);
  };
  try {
    step = 1;
    const std::string fldID = GetFldID(poFld);
    step = 2;
    // Modification times are kept in UTC.
    const Date start =
        IsValidDateTime(g_, Variant(pFromDate)) ? Utils(g_).LocalToGMT(pFromDate) : pFromDate;
    step = 3;
    table.emplace(poFld.Items().MAPITable());
    table->Filter().Clear();
    step = 4;
    const auto fldTag = static_cast<uint32_t>(GetNamedPropTag(poFld, "kxFldID", 0));
    step = 5;
    const auto idTag = static_cast<uint32_t>(GetNamedPropTag(poFld, "kxSCid", 0));
    step = 6;
    const auto inspectTag = static_cast<uint32_t>(GetNamedPropTag(poFld, "kxInspect", 2));
    std::optional<Restriction> filter;
    // With either tag unresolved no filter is built and the rows stay unrestricted: too many items
    // rather than missed ones.
    if (fldTag != 0 && idTag != 0) {
      step = 7;
      const Restriction editedSince =
          Restriction::Property(kPrLastModificationTime, ol::RELOP_GE, Variant(start));
      if (IsSynced(poFld)) {
        step = 8;
        // One true term is enough. An item marked "--" in its own folder matches no term by its
        // ID, but comes back once it is edited.
        filter = Restriction::Or({
            editedSince,
            Restriction::Property(fldTag, ol::RELOP_NE, Variant(fldID)),
            Restriction::Not(Restriction::Exist(idTag)),
            Restriction::Property(idTag, ol::RELOP_EQ, Variant(std::string())),
            Restriction::Property(inspectTag, ol::RELOP_EQ, Variant(true)),
        });
      } else {
        step = 9;
        // Only items with a synced identity count here.
        std::vector<Restriction> terms = {
            Restriction::Exist(idTag),
            Restriction::Property(idTag, ol::RELOP_NE, Variant(std::string())),
            Restriction::Property(idTag, ol::RELOP_NE, Variant(std::string("--"))),
        };
        step = 10;
        const int32_t type = poFld.DefaultItemType();
        step = 11;
        // In these folders an edit at or after the start is enough; in others the item must also
        // carry a foreign folder ID, so an edited contact there is passed over.
        if (type == 1 || type == 3) {
          // Single shared appointments and tasks are seen when edited too.
          terms.push_back(
              Restriction::Or({editedSince, Restriction::And(FromOtherFolder(fldTag, fldID))}));
        } else {
          for (auto& term : FromOtherFolder(fldTag, fldID)) terms.push_back(std::move(term));
        }
        step = 12;
        filter = Restriction::And(std::move(terms));
      }
    } else {
      Log("clsFldMon.GetChangedItems: folderIDtag or kxSCidtag not found: SELECTION IS NOT "
          "COMPLETE!");
    }
    step = 13;
    if (filter) {
      table->Filter().Set(std::move(*filter));
      table->Restrict();
    }
  } catch (const Error& e) {
    if (!g_.gbCleaningUp) {
      std::string name;
      // The folder may be what failed, so reading its name has its own guard and the log line is
      // written with an empty name.
      try {
        name = poFld.Name();
      } catch (const Error&) {
      }
      Log("clsFldMon.GetchangedItems: error# (NS) " + std::to_string(e.Number()) + " in folder " +
          name + ". " + e.Description() + " Line# " + std::to_string(step));
    }
    release();
    return std::nullopt;
  }

  std::vector<ol::Object> found;
  try {
    step = 14;
    // The entry ID is the single column asked for, which is why row[0] below is that ID.
    table->Columns({ol::tag::kEntryId});
    table->GoToFirst();
    const int32_t type = poFld.DefaultItemType();
    const std::string storeID = poFld.StoreID();
    // Mail, journal and notes are opened through the MAPI session, the rest
    // through the object model.
    const bool mapiItems = type == 0 || type == 4 || type == 5;
    while (true) {
      step = 15;
      ol::mapi::Table::Row row;
      try {
        row = table->GetRow();
      } catch (const Error&) {
        break;
      }
      if (row.empty()) break;
      // Guarded for each row, so one item that cannot be opened does not end the walk.
      try {
        step = 16;
        const std::string entryID = Utils(g_).HexFromBinary(row[0]);
        ol::Object item;
        if (mapiItems)
          item = Session().GetMessageFromID(entryID, storeID);
        else
          item = ItemGeneral::OutlookNS(g_).GetItemFromID(entryID, storeID);
        step = 17;
        if (!item.IsNothing()) found.push_back(item);
      } catch (const Error&) {
        // Deleted meanwhile, or the store is out of reach: left out.
      }
    }
    step = 18;
  } catch (const Error&) {
  }
  release();
  if (found.empty()) return std::nullopt;
  return found;
}

}  // namespace tov
