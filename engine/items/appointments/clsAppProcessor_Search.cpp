// The appointment processor's display words and its searches by logical
// identity, with the UTC readers that give the identity's dates.
#include <functional>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AppointmentText.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

// Ends the lines of the display texts and replaces the " CrLf " that stands for a line break in a
// subject passed to the searches.
const std::string kNewLine = "\r\n";
// The value of kxSCid that marks an item as a duplicate. AddIDTerms keeps such items out of the
// two searches by logical identity.
constexpr std::string_view kDuplicateID = "duplicateID";


// Without a loaded language the text is empty, so callers that search for a word have to test for
// that first.
std::string SearchText(SrvGlobals& g, int16_t nr) { return g.lang ? g.lang->GetStr(nr) : std::string(); }

// Raises 91 when the utilities are missing. The reference belongs to g.goredUtil, so callers fetch
// it per operation and do not store it.
const ol::mapi::Utils& SearchUtils(SrvGlobals& g, const char* proc) {
  if (!g.goredUtil) Raise(91, proc, "Object variable or With block variable not set");
  return g.goredUtil->utils;
}

const ol::mapi::Session& Session(SrvGlobals& g, const char* proc) {
  if (!g.goRDOSession) Raise(91, proc, "Object variable or With block variable not set");
  return *g.goRDOSession;
}

// The item's folder, in the item's own view.
ol::Object SearchParentOf(const ol::Object& item) {
  if (item.view() == ol::View::Mapi) return ol::mapi::Message::From(item).Parent();
  return ol::Item::From(item).Parent();
}

// A stored time as the text a logical identity carries; "" when absent.
std::string DateText(const Variant& v) { return v.IsEmpty() ? std::string() : v.ToString(); }

// Opens the message of a row's entry ID in the folder's store.
ol::mapi::Message OpenRow(SrvGlobals& g, const ol::mapi::Table::Row& row,
                          const ol::mapi::Folder& fld, const char* proc) {
  // Filtered asks for the entry ID as the single column, hence position 0. The binary value is
  // turned into the hex text that GetMessageFromID takes, so the row must not be empty.
  const std::string entry_id = SearchUtils(g, proc).HexFromBinary(row.at(0));
  return Session(g, proc).GetMessageFromID(entry_id, fld.StoreID());
}

// The identity's dates in local time for people to read.
std::string LocalText(SrvGlobals& g, const std::string& gmt) {
  // An absent date stays an empty text and is not parsed.
  if (gmt.empty()) return {};
  std::string text = gmt;
  // Parsed as UTC, moved to local time, then formatted in the user's locale, in that order: the
  // shift needs a date, not a text.
  const Date utc = kxCDate(g, text);
  const Date local = SearchUtils(g, "clsAppProc").GMTToLocal(utc);
  return os::date::FormatUser(local, os::date::UserForm::GeneralDate, g.machine().Locale());
}

}  // namespace

// ---------------------------------------------------------------------------
// Display words

namespace {

// The word of a value, from the text numbers in the order of the values.
template <size_t N>
std::string Word(SrvGlobals& g, const int16_t (&texts)[N], int32_t value) {
  // A value outside the table gives an empty word instead of reading past the array. With five
  // words, 4 is the last valid value and both -1 and 5 give "".
  if (value < 0 || value >= static_cast<int32_t>(N)) return {};
  return SearchText(g, texts[value]);
}

}  // namespace

std::string clsAppProcessor::GetStatus(int32_t peStatus) {
  // The position is Outlook's task status, so the order of the numbers matters and they must not
  // be sorted: status 2, complete, takes text 780 and status 3, waiting, takes 776.
  static constexpr int16_t kWords[] = {777, 778, 780, 776, 779};
  return Word(g_, kWords, peStatus);
}

std::string clsAppProcessor::GetImportance(int32_t peImportance) {
  // Indexed by Outlook's importance, from 0 for low to 2 for high, so the text numbers are out of
  // order here too.
  static constexpr int16_t kWords[] = {782, 783, 781};
  return Word(g_, kWords, peImportance);
}

std::string clsAppProcessor::GetDelegation(int32_t peDel) {
  // Indexed by the delegation value 0 to 3; the last two text numbers are swapped against their
  // positions.
  static constexpr int16_t kWords[] = {784, 785, 787, 786};
  return Word(g_, kWords, peDel);
}

// ---------------------------------------------------------------------------
// Tag cache

void clsAppProcessor::UseTagGroup(TagGroup& group, const ol::mapi::Folder& poFld) {
  // Prepares a search's tag cache for this folder. A group remembers one folder, the last one
  // used, so searches that alternate between two folders read the IDs again each time. A replaced
  // group starts with all tags at 0, which the searches take as not read yet.
  const std::string store_id = poFld.StoreID();
  const std::string name = poFld.Name();
  if (!group.has_folder) {
    group = TagGroup{true, store_id, name, {}};
    return;
  }
  // Another store maps the names to other IDs, even for a folder of the
  // same name.
  if (group.name != name || group.store_id != store_id) group = TagGroup{true, store_id, name, {}};
}

// ---------------------------------------------------------------------------
// Searches

namespace {

// Runs the search body; any failure is logged by `log_line` and raised
// again under the operation's name.
template <class F>
auto Guarded(SrvGlobals& g, const std::string& op,
             const std::function<std::string(const Error&)>& log_line, F&& body) {
  // The log text is built at the moment of failure, so it shows the step the body had reached. The
  // raised description starts with the operation's name, and the error number is kept. Exceptions
  // other than Error pass through unlogged.
  try {
    return body();
  } catch (const Error& e) {
    if (g.mainLog) g.mainLog->WriteToLog(log_line(e));
    Raise(e.Number(), op, op + ": " + e.Description());
  }
}

// The store's IDs of a kind's three identifying properties and of kxSCid.
// Outlook 2000 names them through the first item of the kind in the folder.
template <class SafeItem>
void ReadIdentityIDs(SrvGlobals& g, const ol::mapi::Folder& fld, const ol::mapi::Items& items,
                     bool (*is_kind)(const ol::Object&), std::string_view set,
                     const int32_t (&lids)[3], const char* proc, int32_t (&ids)[4]) {
  // The caller passes ids filled with 0, and that matters: in this branch they are not touched
  // when the folder has no item of the kind, and 0 is what tells ReadIdentityTags so.
  if (g.outlookYear == 2000) {
    for (const ol::mapi::Message& item : items) {
      if (!is_kind(item)) continue;
      SafeItem safe;
      safe.Item(item);
      for (int i = 0; i < 3; ++i) ids[i] = safe.GetIDsFromNames(set, lids[i]);
      ids[3] = safe.GetIDsFromNames(ol::kProgramSet, "kxSCid");
      // One item is enough, because the IDs are the same for the whole store.
      break;
    }
  } else {
    const ol::mapi::Utils& utils = SearchUtils(g, proc);
    // The last argument is false so that a search does not make names in the store; a name it does
    // not know gives 0.
    for (int i = 0; i < 3; ++i) ids[i] = utils.GetIDsFromNames(fld, set, lids[i], false);
    ids[3] = utils.GetIDsFromNames(fld, ol::kProgramSet, "kxSCid", false);
  }
}

// The kind's identifying tags, read once per store: false when the first
// pnNeeded properties have no ID there (no item of the kind in the folder).
template <class SafeItem>
bool ReadIdentityTags(SrvGlobals& g, const ol::mapi::Folder& fld, const ol::mapi::Items& items,
                      bool (*is_kind)(const ol::Object&), std::string_view set,
                      const int32_t (&lids)[3], const uint16_t (&types)[4], int pnNeeded,
                      const char* proc, std::array<uint32_t, 4>& tags) {
  // The first tag stands for the whole group: once it is set, the other three were filled in the
  // same pass.
  if (tags[0] != 0) return true;
  int32_t ids[4] = {};
  ReadIdentityIDs<SafeItem>(g, fld, items, is_kind, set, lids, proc, ids);
  // Appointments need all three properties, tasks only the status, since a store may hold no task
  // with a date. Returning here leaves the tags at 0, so the next search looks again and finds
  // names that have come into use since. A missing kxSCid does not stop the search.
  for (int i = 0; i < pnNeeded; ++i)
    if (ids[i] == 0) return false;
  // Joins the ID in the high word with the MAPI type in the low word: an ID of 0x80050000 with the
  // time type 0x0040 gives 0x80050040.
  for (int i = 0; i < 4; ++i) tags[i] = static_cast<uint32_t>(ids[i]) | types[i];
  return true;
}

// The terms every identity search ends with: never a marked duplicate, and
// with pbNoKxSCid only an item without an ID.
void AddIDTerms(std::vector<ol::Restriction>& terms, uint32_t idTag, bool pbNoKxSCid) {
  // An item that never had an ID (a copy the person made on both computers
  // before an advanced-mode sync) has no such property, and matches.
  terms.push_back(
      ol::Restriction::Or({ol::Restriction::Not(ol::Restriction::Exist(idTag)),
                           ol::Restriction::Property(idTag, ol::RELOP_NE, Variant(kDuplicateID))}));
  // This comes on top of the term above, as callers join the list with And; items that carry an ID
  // of their own drop out.
  if (pbNoKxSCid)
    terms.push_back(ol::Restriction::Or(
        {ol::Restriction::Not(ol::Restriction::Exist(idTag)),
         ol::Restriction::Property(idTag, ol::RELOP_EQ, Variant(std::string()))}));
}

// The folder's table filtered on the restriction, giving entry IDs.
ol::mapi::Table Filtered(const ol::mapi::Items& items, ol::Restriction restriction) {
  // An older filter is cleared before the new one is set. The entry ID is the sole column because
  // OpenRow reads position 0. The caller ends with Finish, which takes the filter off again.
  const ol::mapi::Table table = items.MAPITable();
  table.Filter().Clear();
  table.Filter().Set(std::move(restriction));
  table.Columns({ol::tag::kEntryId});
  return table;
}

// To be called after the last row has been read, since the searches walk the table through the
// filter it clears.
void Finish(SrvGlobals& g, const ol::mapi::Table& table, const char* proc) {
  table.Filter().Clear();
  SearchUtils(g, proc).Cleanup();
}

// The filter's hits that pass pbMatches: with pbAll every one, else the
// first, a second setting pbDuplicates.
void CollectHits(SrvGlobals& g, const ol::mapi::Table& table, const ol::mapi::Folder& fld,
                 const char* proc, const std::function<bool(const ol::mapi::Message&)>& pbMatches,
                 bool pbAll, clsAppProcessor::FoundItems& found, bool& pbDuplicates) {
  // The table filter narrows the rows; pbMatches then decides on the opened message, for tests
  // such as a subject without its prefix. pbDuplicates is set to true here but not reset, so the
  // caller has to start with false.
  for (bool hit = table.FindFirst(true); hit; hit = table.FindNext(true)) {
    const ol::mapi::Message item = OpenRow(g, table.GetRow(), fld, proc);
    if (!pbMatches(item)) continue;
    if (pbAll) {
      // The list is made at the first match. With pbAll and no match, found.items therefore stays
      // unset, not empty.
      if (!found.items) found.items.emplace();
      found.items->push_back(item);
    } else if (found.item.IsNothing()) {
      found.item = item;
    } else {
      // Two matches settle the question, so the walk stops; found.item remains the first one.
      pbDuplicates = true;
      break;
    }
  }
}

}  // namespace

// Finds appointments by start, end, location and subject. The table filter handles the dates, a
// given location and the ID terms; MatchesSubjectAndLocation then tests each opened hit. With
// pbRestrict all matches come back in items; otherwise item holds the first and pbDuplicates tells
// of a second. Failures are logged and raised again through Guarded.
clsAppProcessor::FoundItems clsAppProcessor::FindAppOnLogicalID(
    const ol::mapi::Folder& poFld, const std::string& psStart, const std::string& psEnd,
    const std::string& psLocation, std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid,
    bool pbRestrict, bool pbIgnoreSubject) {
  int32_t step = 0;
  auto log_line = [&](const Error& e) {
    return "clsAppProc.FindAppOnLogicalID: error# (NS) " + Num(e.Number()) + " " + e.Description() +
           " linenumber: " + Num(step);
  };
  return Guarded(g_, "FindAppOnLogicalID", log_line, [&]() -> FoundItems {
    constexpr const char* kProc = "FindAppOnLogicalID";
    const ol::mapi::Items items = poFld.Items();
    // An empty folder ends the search before the tags are read, and psSubject is left as it came.
    if (items.Count() == 0) return {};
    step = 1;
    UseTagGroup(app_tags_, poFld);
    auto& tags = app_tags_.tags;
    // Sets the tag order used below: 0 location, 1 start, 2 end, 3 kxSCid. The type list has to
    // follow the same order.
    if (!ReadIdentityTags<ol::mapi::SafeAppointmentItem>(
            g_, poFld, items, ItemGeneral::IsAppointmentItem, ol::kPsAppointment,
            {0x8208, 0x820D, 0x820E},
            {ol::pt::kString8, ol::pt::kSysTime, ol::pt::kSysTime, ol::pt::kString8}, 3, kProc,
            tags)) {
      Log("clsAppProc.FindAppOnLogicalID: hex tags in " + poFld.Name() +
          " not set: no appointmentitem in this folder found while #items = " + Num(items.Count()));
      return {};
    }
    step = 2;
    // Changes the caller's psSubject as well: it comes back with real line breaks.
    psSubject = Replace(psSubject, " CrLf ", kNewLine);
    // The parameters are const, so kxCDate works on copies.
    std::string start_text = psStart, end_text = psEnd;
    const Date start = kxCDate(g_, start_text);
    const Date end = kxCDate(g_, end_text);

    step = 3;
    std::vector<ol::Restriction> terms;
    // Without a location the filter leaves it open, since an item may lack the property
    // altogether. MatchesSubjectAndLocation still turns away items that do have a location.
    if (!psLocation.empty())
      terms.push_back(ol::Restriction::Property(tags[0], ol::RELOP_EQ, Variant(psLocation)));
    terms.push_back(ol::Restriction::Property(tags[1], ol::RELOP_EQ, Variant(start)));
    terms.push_back(ol::Restriction::Property(tags[2], ol::RELOP_EQ, Variant(end)));
    AddIDTerms(terms, tags[3], pbNoKxSCid);
    const ol::mapi::Table table = Filtered(items, ol::Restriction::And(std::move(terms)));

    step = 4;
    FoundItems found;
    auto matches = [&](const ol::mapi::Message& item) {
      return MatchesSubjectAndLocation(item, psSubject, psLocation, pbIgnoreSubject);
    };
    if (pbRestrict) {
      // Made before the walk, so here a search without a match gives an empty list, unlike
      // CollectHits, which leaves the list unset.
      found.items.emplace();
      table.Restrict();
      table.GoToFirst();
      // GetRow moves to the next row by itself, and an empty row ends the walk.
      for (ol::mapi::Table::Row row = table.GetRow(); !row.empty(); row = table.GetRow()) {
        const ol::mapi::Message item = OpenRow(g_, row, poFld, kProc);
        if (matches(item)) found.items->push_back(item);
      }
    } else {
      // The false asks for a single item, with pbDuplicates reporting a second match.
      CollectHits(g_, table, poFld, kProc, matches, false, found, pbDuplicates);
    }
    step = 5;
    Finish(g_, table, kProc);
    return found;
  });
}

// The counterpart for tasks, by status, start and due date in the filter and by subject on the
// opened message. Both result forms go through CollectHits, so with pbRestrict and no match the
// items list stays unset.
clsAppProcessor::FoundItems clsAppProcessor::FindTaskOnLogicalID(
    const ol::mapi::Folder& poFld, const std::string& psStart, const std::string& psDue,
    const std::string& psStatus, std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid,
    bool pbRestrict) {
  int32_t step = 0;
  auto log_line = [&](const Error& e) {
    return "clsAppProc.FindTaskOnLogicalID: error# " + Num(e.Number()) + " " + e.Description() +
           " line#: " + Num(step);
  };
  return Guarded(g_, "FindTaskOnLogicalID", log_line, [&]() -> FoundItems {
    constexpr const char* kProc = "FindTaskOnLogicalID";
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return {};
    step = 1;
    UseTagGroup(task_tags_, poFld);
    auto& tags = task_tags_.tags;
    // Tag order here: 0 status, 1 start, 2 due, 3 kxSCid. The 1 after the types means that the
    // status name alone must be known to the store.
    if (!ReadIdentityTags<ol::mapi::SafeTaskItem>(
            g_, poFld, items, ItemGeneral::IsTaskItem, ol::kPsTask, {0x8101, 0x8104, 0x8105},
            {ol::pt::kLong, ol::pt::kSysTime, ol::pt::kSysTime, ol::pt::kString8}, 1, kProc,
            tags)) {
      Log("clsAppProc.FindTaskOnLogicalID: hex tags in " + poFld.Name() +
          " not set: no taskitem in this folder found while #items = " + Num(items.Count()));
      return {};
    }
    step = 2;
    psSubject = Replace(psSubject, " CrLf ", kNewLine);

    step = 3;
    std::vector<ol::Restriction> terms;
    // The status arrives as text, but the property is a whole number, so it is converted before
    // the comparison.
    terms.push_back(
        ol::Restriction::Property(tags[0], ol::RELOP_EQ, Variant(Variant(psStatus).ToInt32())));
    // A task without the date is found by the date's absence, never by the
    // no-date value.
    auto date_term = [&](const std::string& text, uint32_t tag) {
      if (text.empty()) return ol::Restriction::Not(ol::Restriction::Exist(tag));
      std::string copy = text;
      // kxCDate gets a copy, because text is const here.
      return ol::Restriction::Property(tag, ol::RELOP_EQ, Variant(kxCDate(g_, copy)));
    };
    terms.push_back(date_term(psStart, tags[1]));
    terms.push_back(date_term(psDue, tags[2]));
    AddIDTerms(terms, tags[3], pbNoKxSCid);
    const ol::mapi::Table table = Filtered(items, ol::Restriction::And(std::move(terms)));

    step = 4;
    FoundItems found;
    // The prefix and outer blanks do not count, so "[PC2] Report" finds "Report". Case does count,
    // unlike in MatchesSubjectAndLocation.
    const std::string wanted = Trim(RemovePrefix(psSubject));
    CollectHits(
        g_, table, poFld, kProc,
        [&](const ol::mapi::Message& item) { return Trim(RemovePrefix(item.Subject())) == wanted; },
        pbRestrict, found, pbDuplicates);
    step = 5;
    Finish(g_, table, kProc);
    return found;
  });
}

// Looks for the one text property kxOrgLogicalID. The filter decides alone, with no further test
// on the opened message. The first hit is returned, and pbDuplicatesFound is set to true if there
// is a second; it is not reset here.
ol::mapi::Message clsAppProcessor::FindAppOnOrgLogicalID(const ol::mapi::Folder& poFld,
                                                         const std::string& psOrgLogicalID,
                                                         bool& pbDuplicatesFound) {
  int32_t step = 0;
  auto log_line = [&](const Error& e) {
    return "clsAppProc.FindAppOnOrgLogicalID: error# (NS) " + Num(e.Number()) + " " +
           e.Description() + " linenumber: " + Num(step);
  };
  return Guarded(g_, "FindAppOnOrgLogicalID", log_line, [&]() -> ol::mapi::Message {
    constexpr const char* kProc = "FindAppOnOrgLogicalID";
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return {};
    step = 1;
    UseTagGroup(org_tags_, poFld);
    uint32_t& tag = org_tags_.tags[0];
    // This search uses only the first tag of its group. A tag not found stays 0 and is looked up
    // again next time.
    if (tag == 0) {
      const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
      if (!fldmon) Raise(91, kProc, "Object variable or With block variable not set");
      // The monitor returns the whole tag with its type, so nothing is joined to it here. The 0 is
      // the kind for text.
      tag = static_cast<uint32_t>(fldmon->GetNamedPropTag(poFld, "kxOrgLogicalID", 0));
      if (tag == 0) {
        Log("clsAppProc.FindAppOnOrgLogicalID: hex tags in " + poFld.Name() +
            " not set: no appointmentitem in this folder found while #items = " +
            Num(items.Count()));
        return {};
      }
    }
    step = 2;
    const ol::mapi::Table table =
        Filtered(items, ol::Restriction::Property(tag, ol::RELOP_EQ, Variant(psOrgLogicalID)));
    step = 3;
    ol::mapi::Message found;
    if (table.FindFirst(true)) {
      // The row has to be read before FindNext, which moves the table on to the next hit.
      const ol::mapi::Table::Row row = table.GetRow();
      if (!row.empty()) found = OpenRow(g_, row, poFld, kProc);
      if (table.FindNext(true)) pbDuplicatesFound = true;
    }
    step = 4;
    Finish(g_, table, kProc);
    return found;
  });
}

// ---------------------------------------------------------------------------
// The subject and location test

namespace {

// The subject without the word, trimmed and upper-cased.
std::string WithoutWord(const std::string& subject, const std::string& word) {
  // Makes the rest comparable regardless of case: "Anna Smith's Birthday" without "Birthday" gives
  // "ANNA SMITH'S".
  return os::text::Upper(Trim(Replace(subject, word, "")));
}

// A remainder without a final "'S" (the text is upper-cased already).
std::optional<std::string> WithoutPossessive(const std::string& upper) {
  // No value means that there was no such ending, which the caller must be able to tell from a
  // shortened text. "ANNA SMITH'S" gives "ANNA SMITH".
  if (upper.size() < 2 || !upper.ends_with("'S")) return std::nullopt;
  return Trim(upper.substr(0, upper.size() - 2));
}

}  // namespace

bool clsAppProcessor::MatchesSubjectAndLocation(const ol::mapi::Message& poItem,
                                                const std::string& psSubject,
                                                const std::string& psLocation,
                                                bool pbIgnoreSubject) {
  // Compared without regard to case or outer blanks. Every path below that accepts the subject
  // still depends on this result.
  const bool location =
      os::text::Upper(Trim(psLocation)) == os::text::Upper(Trim(poItem.Get("Location").ToString()));
  if (pbIgnoreSubject) return location;
  const std::string s1 = RemovePrefix(Trim(poItem.Subject()));
  const std::string s2 = RemovePrefix(Trim(psSubject));
  // Equal subjects, apart from prefix and case, leave the decision to the location.
  if (os::text::Upper(s1) == os::text::Upper(s2)) return location;

  // Outlook names a birthday "Anna Smith's Birthday", the program "Anna
  // Smith Birthday": the same person when only a final "'s" differs.
  std::string word = SearchText(g_, 346);
  // Text 346 is tried first and 342 when the item's subject does not contain it. The word must
  // stand in both subjects, and this search minds case; an empty word counts as not found.
  if (word.empty() || s1.find(word) == std::string::npos) word = SearchText(g_, 342);
  if (word.empty() || s1.find(word) == std::string::npos) return false;
  if (s2.find(word) == std::string::npos) return false;
  const std::string r1 = WithoutWord(s1, word);
  const std::string r2 = WithoutWord(s2, word);
  bool same = r1 == r2;
  // Both remainders need more than two characters before the ending may be ignored, so that very
  // short rests do not match by accident.
  if (!same && os::text::Len16(r1) > 2 && os::text::Len16(r2) > 2) {
    const auto cut1 = WithoutPossessive(r1);
    const auto cut2 = WithoutPossessive(r2);
    // One side is shortened and compared with the other side in full. From "ANNA SMITH'S" and
    // "ANNA SMITH", cut1 equals r2 and the subjects match. If both end in "'S", the plain
    // comparison above has already decided.
    same = (cut1 && *cut1 == r2) || (cut2 && *cut2 == r1);
  }
  return same && location;
}

// ---------------------------------------------------------------------------
// Display texts

std::string clsAppProcessor::GetAppLogicalIDString(const std::string& psStartGMT,
                                                   const std::string& psEndGMT,
                                                   const std::string& psLocation,
                                                   const std::string& psSubject) {
  std::string out = SearchText(g_, 706) + ": " + psSubject + kNewLine + kNewLine;
  // Start and end get their lines even when the date is empty; the location line below appears
  // only when there is one.
  out += SearchText(g_, 707) + " " + LocalText(g_, psStartGMT) + kNewLine;
  out += SearchText(g_, 708) + " " + LocalText(g_, psEndGMT) + kNewLine;
  if (!psLocation.empty()) out += SearchText(g_, 737) + ": " + psLocation + kNewLine;
  return out;
}

std::string clsAppProcessor::GetTaskLogicalIDString(const std::string& psStartGMT,
                                                    const std::string& psDueGMT,
                                                    const std::string& psStatus,
                                                    const std::string& psSubject) {
  std::string out = SearchText(g_, 706) + ": " + psSubject + kNewLine + kNewLine;
  // A task may lack any of these values, so each line depends on its own value, unlike the dates
  // in the appointment text.
  if (!psStartGMT.empty()) out += SearchText(g_, 735) + ": " + LocalText(g_, psStartGMT) + kNewLine;
  if (!psDueGMT.empty()) out += SearchText(g_, 756) + ": " + LocalText(g_, psDueGMT) + kNewLine;
  // The status comes as a number in text form and is shown as its word; a number outside the table
  // leaves the label without a word.
  if (!psStatus.empty())
    out += SearchText(g_, 757) + ": " + GetStatus(Variant(psStatus).ToInt32()) + kNewLine;
  return out;
}

// ---------------------------------------------------------------------------
// UTC readers

void clsAppProcessor::GetGMTstartEndTimes(const ol::Object& poApp, std::string& psStartGMT,
                                          std::string& psEndGMT) {
  // Reads the stored UTC times directly from the item's properties and gives them as text, the
  // form the logical identity uses. A failure is handed to errHandler and not raised, so the
  // caller goes on with whatever the two strings held at that point.
  try {
    constexpr const char* kProc = "clsAppProcessor.GetGMTstartEndTimes";
    const ol::mapi::Utils& utils = SearchUtils(g_, kProc);
    ol::mapi::SafeAppointmentItem safe;
    safe.Item(poApp);
    int32_t start = 0, end = 0;
    // Outlook 2000 takes the IDs from the item through the Safe object; later versions ask the
    // item's folder, without making the names.
    if (g_.outlookYear == 2000) {
      start = safe.GetIDsFromNames(ol::kPsAppointment, 0x820D);
      end = safe.GetIDsFromNames(ol::kPsAppointment, 0x820E);
    } else {
      const ol::Object parent = SearchParentOf(poApp);
      start = utils.GetIDsFromNames(parent, ol::kPsAppointment, 0x820D, false);
      end = utils.GetIDsFromNames(parent, ol::kPsAppointment, 0x820E, false);
    }
    // The type is joined to the ID to form the tag. An item without the value gives "".
    psStartGMT = DateText(utils.GetOneProp(poApp, static_cast<uint32_t>(start) | ol::pt::kSysTime));
    psEndGMT = DateText(utils.GetOneProp(poApp, static_cast<uint32_t>(end) | ol::pt::kSysTime));
    utils.Cleanup();
  } catch (const Error&) {
    if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError("clsAppProcessor.GetGMTstartEndTimes", none, 0);
    }
    // Tested again because a missing goredUtil may be the very error that led here.
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  }
}

void clsAppProcessor::GetGMTstartdueDates(const ol::Object& poTask, std::string& psStartDateGMT,
                                          std::string& psDueDateGMT) {
  try {
    constexpr const char* kProc = "clsAppProcessor.GetGMTstartdueDates";
    const ol::mapi::Utils& utils = SearchUtils(g_, kProc);
    // For tasks the Outlook 2000 case also goes through utils, with the task itself in place of
    // its folder.
    const ol::Object on = g_.outlookYear == 2000 ? poTask : SearchParentOf(poTask);
    const int32_t start = utils.GetIDsFromNames(on, ol::kPsTask, 0x8104, false);
    const int32_t due = utils.GetIDsFromNames(on, ol::kPsTask, 0x8105, false);
    // A name the store has never met means no task there has the date.
    psStartDateGMT =
        start ? DateText(utils.GetOneProp(poTask, static_cast<uint32_t>(start) | ol::pt::kSysTime))
              : std::string();
    psDueDateGMT =
        due ? DateText(utils.GetOneProp(poTask, static_cast<uint32_t>(due) | ol::pt::kSysTime))
            : std::string();
    utils.Cleanup();
  } catch (const Error&) {
    if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError("clsAppProcessor.GetGMTstartdueDates", none, 0);
    }
    // Same guard as in GetGMTstartEndTimes: SearchUtils may have raised because goredUtil is
    // missing.
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  }
}

}  // namespace tov
