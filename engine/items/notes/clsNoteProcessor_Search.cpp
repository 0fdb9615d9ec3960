// The note's logical identity: its colour, by a restriction on the folder's
// table, and its text, compared note by note among those of the colour (a
// body cannot be restricted on).
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {
namespace {

constexpr int32_t kColorLid = 0x8B00;

std::string Hex(uint32_t n) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  do {
    out.insert(out.begin(), digits[n & 0xF]);
    n >>= 4;
  } while (n);
  return out;
}

std::string WithoutCrLf(std::string text) {
  for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
  return Trim(text);
}

}  // namespace

bool clsNoteProcessor::IsSameNoteBody(const ol::Object& poItem, const std::string& psBody) {
  if (!ItemGeneral::IsNoteItem(poItem)) return false;
  return WithoutCrLf(ol::mapi::Message::From(poItem).Body()) == WithoutCrLf(psBody);
}

clsNoteProcessor::FoundNotes clsNoteProcessor::FindNoteOnLogicalID(const ol::mapi::Folder& poFld,
                                                                   const std::string& psBody,
                                                                   int32_t plColor, bool pbNoKxSCid,
                                                                   bool pbAllMatches) {
  std::optional<ol::mapi::Table> table;
  auto cleanup = [&] {
    try {
      if (table) table->Filter().Clear();
    } catch (const Error&) {
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return {};
    // Tags are the store's: a folder of the same name in another store
    // maps the names to other IDs.
    const std::string store_id = poFld.StoreID();
    const std::string name = poFld.Name();
    if (!tags_.has_folder || tags_.name != name || tags_.store_id != store_id)
      tags_ = Tags{true, store_id, name, 0, 0};
    if (tags_.color == 0) {
      if (!g_.goredUtil) Raise(91, "clsNoteProcessor.FindNoteOnLogicalID", "no MAPI utility");
      const ol::mapi::Utils& utils = g_.goredUtil->utils;
      auto resolve = [&](const ol::Object& on) {
        const int32_t color = utils.GetIDsFromNames(on, ol::kPsNote, kColorLid, false);
        const int32_t id = utils.GetIDsFromNames(on, ol::kProgramSet, "kxSCid", false);
        tags_.color = color ? static_cast<uint32_t>(color) | ol::pt::kLong : 0;
        tags_.id = id ? static_cast<uint32_t>(id) | ol::pt::kString8 : 0;
      };
      if (g_.outlookYear == 2000) {
        for (const ol::mapi::Message& item : items) {
          if (!ItemGeneral::IsNoteItem(item)) continue;
          resolve(item);
          Log("clsNoteProc.FindNoteOnLogicalID: hex Color tag: " + Hex(tags_.color) + " " +
              Hex(tags_.id));
          break;
        }
      } else {
        resolve(poFld);
      }
      if (tags_.color == 0) {
        Log("clsNoteProc.FindNoteOnLogicalID: hex tag in " + name +
            " not set: no noteitem in this folder found");
        cleanup();
        return {};
      }
    }

    std::vector<ol::Restriction> terms;
    terms.push_back(ol::Restriction::Property(tags_.color, ol::RELOP_EQ, Variant(plColor)));
    // A note that never had an ID has no kxSCid at all; one whose ID was
    // taken away holds "". Both are without ID. In a store where no item
    // ever had one, every note is.
    if (pbNoKxSCid && tags_.id != 0)
      terms.push_back(ol::Restriction::Or(
          {ol::Restriction::Not(ol::Restriction::Exist(tags_.id)),
           ol::Restriction::Property(tags_.id, ol::RELOP_EQ, Variant(std::string()))}));
    table = items.MAPITable();
    table->Filter().Clear();
    table->Filter().Set(ol::Restriction::And(std::move(terms)));
    table->Columns({ol::tag::kEntryId});

    if (!g_.goredUtil || !g_.goRDOSession)
      Raise(91, "clsNoteProcessor.FindNoteOnLogicalID", "no MAPI session");
    auto open = [&](const ol::mapi::Table::Row& row) {
      return g_.goRDOSession->GetMessageFromID(g_.goredUtil->utils.HexFromBinary(row.at(0)),
                                               store_id);
    };
    // Restricted, the table reads only the notes of the colour, which the
    // store finds in its index; they come in the folder's order, so the
    // first match is the one a walk of the whole folder would find.
    FoundNotes found;
    if (pbAllMatches) found.items.emplace();
    table->Restrict();
    table->GoToFirst();
    for (ol::mapi::Table::Row row = table->GetRow(); !row.empty(); row = table->GetRow()) {
      const ol::mapi::Message item = open(row);
      if (!IsSameNoteBody(item, psBody)) continue;
      if (!pbAllMatches) {
        found.item = item;
        break;
      }
      found.items->push_back(item);
    }
    cleanup();
    return found;
  } catch (const Error& e) {
    cleanup();
    Report(e, "clsNoteProcessor.FindNoteOnLogicalID");
    return {};
  }
}

}  // namespace tov
