// The search for a mail or post item by its logical identity, on the
// folder's contents table.
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/mail/MailTags.h"
#include "engine/items/mail/clsMail.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {
namespace {

constexpr uint32_t kPrSubject = 0x0037001E;
// The limit is in UTF-16 units, as os::text::Len16 counts them, not in bytes of the std::string.
constexpr int32_t kHeaderSubjectMax = 200;
constexpr std::string_view kDuplicateID = "duplicateID";

}  // namespace

// With pbRestrict the result's items holds the matches, and an empty list means the search ran and
// found none; without it, item holds the first match. A result with neither set also comes back
// for an empty folder, a missing kxSCid tag, a search with nothing to compare, or a handled error.
// pbDuplicates is only ever raised to true here, so the caller must pass it in as false. psSubject
// is rewritten in place when there is no message ID.
clsMailProcessor::FoundMails clsMailProcessor::FindMailOnLogicalID(
    const ol::mapi::Folder& poFld, const std::string& psInternetMsgID, Date pdSubmitTime,
    std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid, bool pbRestrict) {
  constexpr const char* kProc = "clsMailProc.FindMailOnLogicalID";
  std::optional<ol::mapi::Table> table;
  // Runs on success and on error. Clearing the filter may itself fail, and that error is swallowed
  // so the Cleanup call is still reached. The early returns skip it because no table exists yet at
  // those points.
  auto release = [&] {
    try {
      if (table) table->Filter().Clear();
    } catch (const Error&) {
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return {};
    const std::string store_id = poFld.StoreID();
    const std::string name = poFld.Name();
    // The tag is kept between calls and looked up again when the folder's name or store changes,
    // or when the last lookup gave 0.
    if (!tags_.has_folder || tags_.name != name || tags_.store_id != store_id || tags_.id == 0) {
      // The id is 0 before the lookup, so if the lookup throws, the next call tries again instead
      // of using the previous folder's tag.
      tags_ = Tags{true, store_id, name, 0};
      if (!g_.gofldmon) Raise(91, kProc, "no folder monitor");
      tags_.id = static_cast<uint32_t>(g_.gofldmon->GetNamedPropTag(poFld, "kxSCid", 0));
    }
    if (tags_.id == 0) return {};

    // An item that never had an ID carries no kxSCid at all: it counts as
    // one without an ID, never as a "duplicateID".
    const ol::Restriction no_id = ol::Restriction::Not(ol::Restriction::Exist(tags_.id));
    std::vector<ol::Restriction> terms;
    terms.push_back(ol::Restriction::Or(
        {no_id, ol::Restriction::Property(tags_.id, ol::RELOP_NE, Variant(kDuplicateID))}));
    // A subject the writer cut to its first 200 units is compared in that
    // form, row by row, instead of by the table.
    std::optional<std::string> cut_subject;
    // With a message ID, subject and submit time are not compared at all; they are the fallback
    // for items without one.
    if (!psInternetMsgID.empty()) {
      terms.push_back(
          ol::Restriction::Property(kPrInternetMessageId, ol::RELOP_EQ, Variant(psInternetMsgID)));
    } else {
      if (g_.IsDetailLogging())
        Log("clsMailProc.FindMailOnLogicalID: no internet msgID; using other properties. Folder: " +
            name);
      psSubject = Replace(psSubject, " CrLf ", "\r\n");
      const std::string header_form = MailHeaderSubject(psSubject);
      // For a header form of 200 units the subject term stays out of the table filter and the
      // matches lambda decides; at 199 units the table compares the full subject.
      if (os::text::Len16(header_form) == kHeaderSubjectMax) cut_subject = header_form;
      if (pdSubmitTime.Serial() != 0) {
        if (!cut_subject)
          terms.push_back(ol::Restriction::Property(kPrSubject, ol::RELOP_EQ, Variant(psSubject)));
        // Both ends are included: for 9:00:00 the window runs from 8:59:59 to 9:00:01, so 9:00:02
        // is out.
        terms.push_back(ol::Restriction::Property(kPrClientSubmitTime, ol::RELOP_GE,
                                                  Variant(pdSubmitTime.AddSeconds(-1))));
        terms.push_back(ol::Restriction::Property(kPrClientSubmitTime, ol::RELOP_LE,
                                                  Variant(pdSubmitTime.AddSeconds(1))));
      } else {
        Log("clsMailProc.FindMailOnLogicalID: item has no client_submittime so is not sent");
        // Without this return the filter would hold no identity at all and would match nearly the
        // whole folder.
        if (psSubject.empty()) {
          Log("clsMailProc.FindMailOnLogicalID: item also has no subject so looking for "
              "duplicates is not possible");
          return {};
        }
        if (!cut_subject)
          terms.push_back(ol::Restriction::Property(kPrSubject, ol::RELOP_EQ, Variant(psSubject)));
      }
    }
    // Both forms of "no ID" have to be accepted here: the property missing and the property
    // present but empty.
    if (pbNoKxSCid)
      terms.push_back(ol::Restriction::Or(
          {no_id, ol::Restriction::Property(tags_.id, ol::RELOP_EQ, Variant(std::string()))}));

    table = items.MAPITable();
    table->Filter().Clear();
    table->Filter().Set(ol::Restriction::And(std::move(terms)));
    // The order matters: the row lambdas read the entry ID from column 0 and the subject from
    // column 1.
    table->Columns({ol::tag::kEntryId, kPrSubject});
    if (!g_.goRDOSession) Raise(91, kProc, "no MAPI session");
    if (!g_.goredUtil) Raise(91, kProc, "no MAPI utility");
    const ol::mapi::Utils& utils = g_.goredUtil->utils;
    // An empty row is no match, and a row without a subject value is compared as an empty subject.
    auto matches = [&](const ol::mapi::Table::Row& row) {
      if (row.empty()) return false;
      if (!cut_subject) return true;
      const std::string subject = row.size() > 1 && !row[1].IsEmpty() ? row[1].ToString() : "";
      return MailHeaderSubject(subject) == *cut_subject;
    };
    // A row that can't be opened is logged with its subject and entry ID, then the error is thrown
    // on. That ends the whole search, so matches already collected are dropped too.
    auto open = [&](const ol::mapi::Table::Row& row) {
      const std::string entry_id = utils.HexFromBinary(row.at(0));
      try {
        return g_.goRDOSession->GetMessageFromID(entry_id, store_id);
      } catch (const Error& e) {
        Log("clsMailProc.FindMailOnLogicalID: error# " + std::to_string(e.Number()) + " " +
            e.Description() + " item subject: " +
            (row.size() > 1 && !row[1].IsEmpty() ? row[1].ToString() : std::string()) +
            " item EntryID: " + entry_id);
        throw;
      }
    };

    FoundMails found;
    if (pbRestrict) {
      found.items.emplace();
      table->Restrict();
      table->GoToFirst();
      for (ol::mapi::Table::Row row = table->GetRow(); !row.empty(); row = table->GetRow())
        if (matches(row)) found.items->push_back(open(row));
    } else {
      // The walk stops at the second match, which is enough to report a duplicate; that second
      // item is never opened. Hits that fail the cut-subject comparison are passed over and don't
      // count.
      for (bool hit = table->FindFirst(true); hit; hit = table->FindNext(true)) {
        const ol::mapi::Table::Row row = table->GetRow();
        if (!matches(row)) continue;
        if (found.item.IsNothing()) {
          found.item = open(row);
          continue;
        }
        pbDuplicates = true;
        break;
      }
    }
    release();
    return found;
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError(kProc);
    release();
    return {};
  }
}

}  // namespace tov
