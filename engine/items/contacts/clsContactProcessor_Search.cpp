// The contact processor's search by logical ID on the folder's contents
// table, and the logical ID as a question shows it.
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {
namespace {

constexpr const char* kProc = "clsCntProc.FindCntOnLogicalID";
constexpr uint32_t kPrGivenName = 0x3A06001E;
constexpr uint32_t kPrSurname = 0x3A11001E;
constexpr uint32_t kPrCompanyName = 0x3A16001E;
constexpr int32_t kEmail1Lid = 0x8083;
constexpr std::string_view kDuplicateID = "duplicateID";
const std::string kNewLine = "\r\n";

// Turns the ID of a named property into a full tag by adding the string type. An ID of 0 must stay
// 0: with the type added it would no longer be zero, and the tests for an unknown tag in
// FindCntOnLogicalID would take it for a real one.
uint32_t StringTag(int32_t id) {
  return id == 0 ? 0 : static_cast<uint32_t>(id) | ol::pt::kString8;
}

// Ignores case and blanks at both ends, so "Ann " and "ANN" are the same part, and a field of
// blanks equals an empty part.
bool SamePart(const std::string& field, const std::string& part) {
  return os::text::Upper(Trim(field)) == os::text::Upper(Trim(part));
}

}  // namespace

// Gives false only under Outlook 2000, when no contact is in the folder to read the IDs through;
// items of other kinds are passed over. A true result does not promise that both IDs are known:
// either may still be 0, and the caller has to test for that.
bool clsContactProcessor::LookUpLogicalIDTags(const ol::mapi::Folder& poFld,
                                              const ol::mapi::Items& poItems, int32_t& plEmailID,
                                              int32_t& plSCidID) {
  if (!g_.goredUtil) Raise(91, kProc, "Object variable or With block variable not set");
  const ol::mapi::Utils& utils = g_.goredUtil->utils;
  if (g_.outlookYear == 2000) {
    for (const ol::mapi::Message& item : poItems) {
      if (!ItemGeneral::IsContactItem(item)) continue;
      plEmailID = utils.GetIDsFromNames(item, ol::kPsAddress, kEmail1Lid, false);
      plSCidID = utils.GetIDsFromNames(item, ol::kProgramSet, "kxSCid", false);
      return true;
    }
    return false;
  }
  plEmailID = utils.GetIDsFromNames(poFld, ol::kPsAddress, kEmail1Lid, false);
  plSCidID = utils.GetIDsFromNames(poFld, ol::kProgramSet, "kxSCid", false);
  return true;
}

// Answers in one of two shapes. With pbRestrict every match goes into found.items; without it the
// first match goes into found.item and a second one sets pbDuplicates. The flag is never cleared
// here, so the caller must set it to false first. A filter on the contents table picks candidates,
// and MatchesLogicalID decides on each.
clsContactProcessor::FoundContacts clsContactProcessor::FindCntOnLogicalID(
    const ol::mapi::Folder& poFld, const std::string& psFirstName, const std::string& psLastName,
    const std::string& psCompany, const std::string& psEmail, bool& pbDuplicates, bool pbNoKxSCid,
    bool pbRestrict) {
  FoundContacts found;
  std::optional<ol::mapi::Table> table;
  // Runs on each way out once the folder is known to hold items. Errors from clearing the filter
  // are swallowed, because this is also called from the catch block, where a second error would
  // escape the method. The table is still unset when the search ends early.
  auto release = [&] {
    try {
      if (table) table->Filter().Clear();
    } catch (const Error&) {
    }
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    const ol::mapi::Items items = poFld.Items();
    const int32_t count = items.Count();
    // Leaves before the tags are touched, so searching an empty folder does not push out the tags
    // kept for another one.
    if (count == 0) return {};

    const std::string store_id = poFld.StoreID();
    const std::string name = poFld.Name();
    // The tags of one folder are kept, known by store and name together. When either differs both
    // tags go back to 0, which forces the look-up below.
    if (!tags_.has_folder) {
      tags_.has_folder = true;
      tags_.store_id = store_id;
      tags_.name = name;
    } else if (tags_.name != name || tags_.store_id != store_id) {
      tags_ = Tags{true, store_id, name, 0, 0};
    }
    // One unknown tag is enough to look both up again, even in the same folder.
    if (tags_.email == 0 || tags_.scid == 0) {
      int32_t email_id = 0, scid_id = 0;
      if (!LookUpLogicalIDTags(poFld, items, email_id, scid_id)) {
        Log("clsCntProc.FindCntOnLogicalID: hex lPrEmailTag or lkxSCidTag tag in " + name +
            " not set: no contactitem in this folder found while #items = " +
            std::to_string(count));
        release();
        return {};
      }
      // A name the store has not met yet stays unknown, so that a later
      // search looks it up again once an item carries it.
      tags_.email = StringTag(email_id);
      tags_.scid = StringTag(scid_id);
    }
    // Set before the early return below, so that a restricted search without candidates gives an
    // empty collection and not a missing one.
    if (pbRestrict) found.items.emplace();
    // No item of the store carries kxSCid, or an e-mail address is asked
    // that no item has: no candidate.
    if (tags_.scid == 0 || (tags_.email == 0 && !psEmail.empty())) {
      release();
      return found;
    }

    std::vector<ol::Restriction> terms;
    // An empty part adds no condition, so the filter alone lets too much through. Asked for Ann
    // Berg without a company, it also passes Ann Berg of Acme; MatchesLogicalID then rejects her
    // because "Acme" is not blank.
    auto equal = [&](uint32_t tag, const std::string& value) {
      if (!value.empty())
        terms.push_back(ol::Restriction::Property(tag, ol::RELOP_EQ, Variant(value)));
    };
    equal(kPrGivenName, psFirstName);
    equal(kPrSurname, psLastName);
    equal(kPrCompanyName, psCompany);
    equal(tags_.email, psEmail);
    // Keeps out contacts marked as duplicates. A contact that has no kxSCid at all does not pass
    // this condition either.
    terms.push_back(ol::Restriction::Property(tags_.scid, ol::RELOP_NE, Variant(kDuplicateID)));
    if (pbNoKxSCid)
      terms.push_back(ol::Restriction::Property(tags_.scid, ol::RELOP_EQ, Variant(std::string())));
    table = items.MAPITable();
    table->Filter().Clear();
    table->Filter().Set(ol::Restriction::And(std::move(terms)));
    // The entry ID is the only column, which is why open reads it from position 0 of the row.
    table->Columns({ol::tag::kEntryId});

    if (!g_.goRDOSession) Raise(91, kProc, "Object variable or With block variable not set");
    // Needed although LookUpLogicalIDTags checks the same pointer: with both tags already kept,
    // that method is not called.
    if (!g_.goredUtil) Raise(91, kProc, "Object variable or With block variable not set");
    const ol::mapi::Utils& utils = g_.goredUtil->utils;
    auto open = [&](const ol::mapi::Table::Row& row) {
      return g_.goRDOSession->GetMessageFromID(utils.HexFromBinary(row.at(0)), store_id);
    };
    auto matches = [&](const ol::mapi::Message& item) {
      return MatchesLogicalID(item, psEmail, psFirstName, psLastName, psCompany);
    };

    // Restricted, the table reads only the contacts the store's index
    // gives for the names and the address, in the folder's order: the
    // first two matches are those a walk of the whole folder would find.
    std::vector<ol::mapi::Message> all;
    table->Restrict();
    table->GoToFirst();
    for (ol::mapi::Table::Row row = table->GetRow(); !row.empty(); row = table->GetRow()) {
      const ol::mapi::Message item = open(row);
      if (!matches(item)) continue;
      // Collecting needs every match, so this branch goes on to the last row; the other mode stops
      // at the second match.
      if (pbRestrict) {
        all.push_back(item);
      } else if (found.item.IsNothing()) {
        found.item = item;
      } else {
        pbDuplicates = true;
        break;
      }
    }
    if (pbRestrict) found.items = std::move(all);
    release();
    return found;
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError(kProc);
    release();
    // The collection is the result only once every row was read.
    found.items.reset();
    return found;
  }
}

// All four parts have to agree, blank ones included, so a contact with more filled in than was
// asked for is no match. Other kinds of item, such as distribution lists, are turned away before
// their fields are read.
bool clsContactProcessor::MatchesLogicalID(const ol::mapi::Message& poItem,
                                           const std::string& psEmail,
                                           const std::string& psFirstName,
                                           const std::string& psLastName,
                                           const std::string& psCompany) const {
  if (!ItemGeneral::IsContactItem(poItem)) return false;
  ol::mapi::SafeContactItem safe;
  safe.Item(poItem);
  return SamePart(safe.Email1Address(), psEmail) &&
         SamePart(safe.Get("FirstName").ToString(), psFirstName) &&
         SamePart(safe.Get("LastName").ToString(), psLastName) &&
         SamePart(safe.CompanyName(), psCompany);
}

// Names and company get a line only when filled, but the e-mail line is always there and ends
// without a line break. "Ann" with company "Acme" and no address gives three lines, the last being
// the label with nothing after it. Without a language table the labels are empty and the values
// remain.
std::string clsContactProcessor::GetLogicalIDString(const std::string& psFirstName,
                                                    const std::string& psLastName,
                                                    const std::string& psCompanyName,
                                                    const std::string& psEmail) {
  auto text = [this](int16_t nr) { return g_.lang ? g_.lang->GetStr(nr) : std::string(); };
  std::string out;
  if (!psFirstName.empty()) out += text(437) + ": " + psFirstName + kNewLine;
  if (!psLastName.empty()) out += text(438) + ": " + psLastName + kNewLine;
  if (!psCompanyName.empty()) out += text(357) + ": " + psCompanyName + kNewLine;
  return out + text(361) + ": " + psEmail;
}

}  // namespace tov
