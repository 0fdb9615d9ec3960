// The journal processor's hand-over of entries to send, the import of
// received entries, the entry's mirrors, its times in UTC and its search by
// logical identity.
#include "engine/items/journal/clsJournalProcessor.h"

#include <functional>
#include <optional>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemImport.h"
#include "engine/items/journal/clsJournal.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// These are numeric names within the journal property set, not property tags. A store assigns its
// own tag to each, so they have to be resolved with GetIDsFromNames before a value can be read or
// searched.
constexpr int32_t kStartLid = 0x8706;
constexpr int32_t kEndLid = 0x8708;
// An entry whose kxSCid holds this text is left out of the logical search.
constexpr std::string_view kDuplicateID = "duplicateID";
// The standard MAPI subject tag with the 8-bit string type in its low word. It is fixed, so unlike
// the journal times it needs no lookup.
constexpr uint32_t kPrSubject = 0x0037001E;

std::string JournalNum(int32_t n) { return std::to_string(n); }

// Gives a reference into the shared helper, valid only as long as g.goredUtil stands. Raising 91
// here lets callers use the result without testing it.
const ol::mapi::Utils& Utils(SrvGlobals& g, const char* proc) {
  if (!g.goredUtil) Raise(91, proc, "Object variable or With block variable not set");
  return g.goredUtil->utils;
}

// The item in the MAPI helper's view, whichever view it came in.
ol::Object MapiObject(const ol::Object& item) {
  if (item.view() == ol::View::Mapi) return ol::mapi::Message::From(item);
  return ol::Item::From(item).MAPIOBJECT();
}

}  // namespace

void clsJournalProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// ---------------------------------------------------------------------------
// Mirrors

void clsJournalProcessor::SetPropsInNamedProps(const ol::Object& poJournal) {
  // Called for an entry about to be sent whole and for one just imported. In both cases the
  // mirrors then hold the entry's present values, so HasJournalChanged does not take them for a
  // local change.
  const ol::mapi::Message entry = ol::mapi::Message::From(poJournal);
  std::string subject;
  // The subject is wanted only for the log lines, so an entry that cannot give it is still
  // processed, with an empty name in the log.
  try {
    subject = entry.Subject();
  } catch (const Error&) {
  }
  Log("clsJIproc.SetPropsInNamedProps: runs for " + subject);
  // A coarse position for the log, not a source line. A failing Mileage is logged with 3; a
  // failing Subject with 2, or with 0 from Outlook 2013 on, where the links step is skipped.
  int32_t line = 0;
  // Each statement on its own: one that fails is logged and the next run.
  auto run = [&](const std::function<void()>& statement) {
    try {
      statement();
    } catch (const Error& e) {
      Log("clsJIproc.SetPropsInNamedProps: error# " + JournalNum(e.Number()) + " for " + subject +
          " error= " + e.Description() + " line#: " + JournalNum(line));
    }
  };
  // Looked up inside each statement, so a missing monitor raises within run and is logged there
  // instead of ending the method.
  auto fldmon = [&]() -> clsFolderMonitor& {
    if (!g_.gofldmon) Raise(91, "clsJournalProcessor", "no folder monitor");
    return *g_.gofldmon;
  };
  // An empty value is skipped, so an entry without mileage gets no kxMileage from this call.
  auto text = [&](const char* mirror, const std::string& value) {
    if (!value.empty()) fldmon().SetNamedProp(entry, mirror, Variant(value), 0);
  };
  auto field = [&](const char* mirror, const char* name) {
    run([&] { text(mirror, entry.Get(name).ToString()); });
  };
  if (g_.outlookYear < 2013) {
    run([&] {
      if (entry.Links().Count() > 0) text("kxLinks", ItemGeneral::GetLinksNamedProp(g_, entry));
    });
    line = 2;
  }
  run([&] { text("kxSubject", entry.Subject()); });
  run([&] {
    std::string cats = entry.Categories();
    bool changed = false;
    text("kxCategories", ItemGeneral::RemoveTovimerCats(g_, cats, changed));
  });
  line = 3;
  field("kxMileage", "Mileage");
  field("kxBillingInformation", "BillingInformation");
  field("kxCompanies", "Companies");
  field("kxContactNames", "ContactNames");
  field("kxType", "Type");
  line = 4;
  run([&] {
    const int32_t v = entry.Sensitivity();
    // Normal sensitivity, 0, is not written.
    if (v != 0) fldmon().SetNamedProp(entry, "kxSensitivity", Variant(v), 4);
  });
  run([&] {
    const int32_t v = entry.Get("Importance").ToInt32();
    if (v > 0) fldmon().SetNamedProp(entry, "kxImportance", Variant(v), 4);
  });
  line = 5;
  // The mirror name is put together from the field name, giving kxStart and kxEnd, the names
  // HasJournalChanged compares with. The text is the entry's own local time, not UTC.
  for (const char* name : {"Start", "End"}) {
    run([&] {
      const Variant v = entry.Get(name);
      if (IsValidDateTime(g_, v))
        fldmon().SetNamedProp(entry, std::string("kx") + name,
                              Variant(os::date::FormatFixed(v.ToDate())), 0);
    });
  }
  line = 6;
  run([&] {
    // Only a checksum of the trimmed body is kept, not the text itself, so a change can be noticed
    // without storing the body twice.
    const std::string body = Trim(entry.Body());
    if (!body.empty()) text("kxBodyCheckSum", JournalNum(kxStrChecksum(body)));
  });
  line = 7;
  Log("clsJIproc.SetPropsInNamedProps: ready");
  line = 8;
  if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
}

// ---------------------------------------------------------------------------
// Times in UTC

void clsJournalProcessor::GetGMTstartEndTimes(const ol::Object& poJournal, std::string& psStartGMT,
                                              std::string& psEndGMT) {
  constexpr const char* kProc = "clsJournalProcessor.GetGMTstartEndTimes";
  // MAPI keeps time properties in UTC, so the two values are read straight from the store and
  // formatted without conversion. Start and End of the object model would give local times.
  try {
    const ol::mapi::Utils& utils = Utils(g_, kProc);
    // For Outlook 2000 the names are resolved on the object just as it was passed; later versions
    // use its MAPI view. The values are read from the MAPI view either way.
    const ol::Object on = g_.outlookYear == 2000 ? poJournal : MapiObject(poJournal);
    // The lookup gives the property's identifier, and the type goes into the low word: 0x81230000
    // becomes 0x81230040 for a time property.
    const auto tag = [&](int32_t lid) {
      return static_cast<uint32_t>(utils.GetIDsFromNames(on, ol::kPsLog, lid, false)) |
             ol::pt::kSysTime;
    };
    const ol::Object item = MapiObject(poJournal);
    const auto text = [&](int32_t lid) {
      const Variant v = utils.GetOneProp(item, tag(lid));
      // A time that is not set becomes an empty text and not a date, so the header then carries an
      // empty part between its separators.
      return v.IsEmpty() ? std::string() : os::date::FormatFixed(v.ToDate());
    };
    psStartGMT = text(kStartLid);
    psEndGMT = text(kEndLid);
    utils.Cleanup();
  } catch (const Error&) {
    // The error is handed to the error handler and not rethrown by this method. If reading the end
    // fails, the start is already filled and the end still holds what the caller passed in.
    if (g_.errHandler) g_.errHandler->HandleError(kProc);
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  }
}

// ---------------------------------------------------------------------------
// The search

clsJournalProcessor::FoundEntries clsJournalProcessor::FindJournalOnLogicalID(
    const ol::mapi::Folder& poFld, const std::string& psStart, const std::string& psEnd,
    std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid, bool pbRestrict) {
  // Finds entries by subject, start and end, for an entry that cannot be found by its ID. psStart
  // and psEnd are UTC texts as the header carries them, and psSubject may still contain " CrLf ".
  constexpr const char* kProc = "FindJournalOnLogicalID";
  // Records how far the search got. It goes into the error log, and step 5 also tells the handler
  // at the end that the failure has been logged already.
  int32_t step = 0;
  try {
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return {};
    step = 2;
    const std::string store_id = poFld.StoreID();
    const std::string name = poFld.Name();
    // The resolved tags are kept from one call to the next because a run of messages often
    // concerns the same folder. Another name or store sets them back to zero, since tags of one
    // store mean nothing in another.
    if (!tags_.has_folder || tags_.name != name || tags_.store_id != store_id)
      tags_ = Tags{true, store_id, name, 0, 0, 0};
    step = 3;
    // Zero means not resolved yet, so a folder in which the lookup failed is tried again on the
    // next call.
    if (tags_.start == 0) {
      const ol::mapi::Utils& utils = Utils(g_, kProc);
      auto resolve = [&](const ol::Object& on) {
        const int32_t s = utils.GetIDsFromNames(on, ol::kPsLog, kStartLid, false);
        const int32_t e = utils.GetIDsFromNames(on, ol::kPsLog, kEndLid, false);
        const int32_t id = utils.GetIDsFromNames(on, ol::kProgramSet, "kxSCid", false);
        // A failed lookup must stay zero. With the type added it would become 0x40 and pass the
        // test at step 4 as if it were a real tag.
        tags_.start = s ? static_cast<uint32_t>(s) | ol::pt::kSysTime : 0;
        tags_.end = e ? static_cast<uint32_t>(e) | ol::pt::kSysTime : 0;
        tags_.id = static_cast<uint32_t>(id) | ol::pt::kString8;
      };
      if (g_.outlookYear == 2000) {
        // Each journal entry in the folder is resolved in turn, so the tags of the last one
        // remain.
        for (const ol::mapi::Message& item : items)
          if (ItemGeneral::IsJournalItem(item)) resolve(item);
      } else {
        resolve(poFld);
      }
    }
    step = 4;
    // Without both time tags there is nothing to compare with. This counts as no match and not as
    // an error, so the caller goes on as it would for an unknown entry.
    if (tags_.start == 0 || tags_.end == 0) {
      Log("clsJournalProc.FindJournalOnLogicalID: hex tags in " + name +
          " not set: no journal entry in this folder found while #items = " + JournalNum(items.Count()));
      return {};
    }
    step = 5;
    std::string start_text = psStart;
    Date start = Date::NoDate();
    // Logged here with the text that could not be read, then rethrown; the outer handler passes it
    // on under this method's name without a second log line.
    try {
      start = kxCDate(g_, start_text);
      // A text that reads as no date is no start to search on.
      if (!IsValidDateTime(g_, Variant(start))) Raise(13, kProc, "Type mismatch");
    } catch (const Error& e) {
      Log("clsJournalProc.FindJournalOnLogicalID: error# " + JournalNum(e.Number()) +
          " while trying to convert " + psStart + " to a valid date");
      throw;
    }
    step = 6;
    std::string end_text = psEnd;
    const Date end = kxCDate(g_, end_text);
    step = 7;
    // Restores the line breaks that the sender replaced, as the store holds the real ones. This
    // changes the caller's string too, which is why the import passes a copy.
    psSubject = Replace(psSubject, " CrLf ", "\r\n");
    step = 8;
    std::vector<ol::Restriction> terms;
    // The terms are joined with And, so subject, start and end must each match exactly; one
    // minute's difference in the end is enough for no match.
    terms.push_back(ol::Restriction::Property(kPrSubject, ol::RELOP_EQ, Variant(psSubject)));
    terms.push_back(ol::Restriction::Property(tags_.start, ol::RELOP_EQ, Variant(start)));
    terms.push_back(ol::Restriction::Property(tags_.end, ol::RELOP_EQ, Variant(end)));
    terms.push_back(ol::Restriction::Property(tags_.id, ol::RELOP_NE, Variant(kDuplicateID)));
    if (pbNoKxSCid)
      terms.push_back(ol::Restriction::Property(tags_.id, ol::RELOP_EQ, Variant(std::string())));
    const ol::mapi::Table table = items.MAPITable();
    // The filter is cleared before it is set and again after the search, so the conditions of one
    // search do not carry over to the next use of the table.
    table.Filter().Clear();
    table.Filter().Set(ol::Restriction::And(std::move(terms)));
    // The entry ID is the only column, which is why open reads it from position 0 of a row.
    table.Columns({ol::tag::kEntryId});
    if (!g_.goRDOSession) Raise(91, kProc, "no MAPI session");
    const ol::mapi::Utils& utils = Utils(g_, kProc);
    auto open = [&](const ol::mapi::Table::Row& row) {
      return g_.goRDOSession->GetMessageFromID(utils.HexFromBinary(row.at(0)), store_id);
    };
    FoundEntries found;
    // With pbRestrict the table is cut down to the matches and each of them is returned in the
    // list. Otherwise only the first is returned, and a second one merely raises the duplicate
    // flag.
    if (pbRestrict) {
      step = 9;
      // The list is created before the first row is read, so a search without a match returns an
      // empty list and not an absent one.
      found.items.emplace();
      table.Restrict();
      table.GoToFirst();
      for (ol::mapi::Table::Row row = table.GetRow(); !row.empty(); row = table.GetRow())
        found.items->push_back(open(row));
    } else {
      step = 10;
      // With three matches the first becomes the result, the second sets pbDuplicates and ends the
      // loop, and the third is never opened. The flag is only ever set to true here, so the caller
      // must start it at false.
      for (bool hit = table.FindFirst(true); hit; hit = table.FindNext(true)) {
        const ol::mapi::Message item = open(table.GetRow());
        if (found.item.IsNothing()) {
          found.item = item;
          continue;
        }
        pbDuplicates = true;
        break;
      }
    }
    step = 11;
    table.Filter().Clear();
    utils.Cleanup();
    return found;
  } catch (const Error& e) {
    // Only a start that could not be converted arrives with step 5; it was logged where it failed.
    if (step == 5) throw Error(e.Number(), kProc, e.Description());
    Log("clsJournalProc.FindJournalOnLogicalID: error# (NS) " + JournalNum(e.Number()) + " " +
        e.Description() + " linenumber: " + JournalNum(step));
    Raise(e.Number(), kProc, std::string(kProc) + ": " + e.Description());
  }
}

// Describes an entry to a person by subject, start and end. The times come in as UTC and are shown
// in local time; an empty one leaves its place blank, because there is nothing to convert.
std::string clsJournalProcessor::GetJournalLogicalIDString(const std::string& psStart,
                                                           const std::string& psEnd,
                                                           const std::string& psSubject) {
  auto local = [&](const std::string& gmt) -> std::string {
    if (gmt.empty()) return {};
    std::string text = gmt;
    const Date utc = kxCDate(g_, text);
    return os::date::FormatFixed(Utils(g_, "clsJournalProc").GMTToLocal(utc));
  };
  auto lang = [&](int16_t nr) { return g_.lang ? g_.lang->GetStr(nr) : std::string(); };
  return lang(706) + ": " + psSubject + "\r\n\r\n" + lang(707) + " " + local(psStart) + "\r\n" +
         lang(708) + " " + local(psEnd) + "\r\n";
}

}  // namespace tov

namespace tov {
namespace {

// Outlook's item type for a journal entry, as Items.Add expects it.
constexpr int32_t kJournalType = 4;
// The kind of the sync-merge counter of journal entries.
constexpr int32_t kJournalMergeKind = 4;
// The same text number as kTextJournalEntry in clsJournal.cpp; it supplies the item's name when a
// failed import is reported.
constexpr int16_t kTextJournalItem = 1136;
constexpr const char* kImportP = "clsJournalProc.pmsgImportJournal";

// Raises 91 when there is no monitor, so the import methods can use the reference without testing
// it.
clsFolderMonitor& JFldmon(SrvGlobals& g) {
  if (!g.gofldmon)
    Raise(91, "clsJournalProcessor", "Object variable or With block variable not set");
  return *g.gofldmon;
}

std::string Number(int32_t n) { return std::to_string(n); }

// The item file could not be made into an entry: the message waits.
constexpr int32_t kItemFileFailed = 890;

}  // namespace

// ---------------------------------------------------------------------------
// Sending

void clsJournalProcessor::CreateJournalDataFiles(const ol::Object& poItem,
                                                 const ol::mapi::Folder& poFld, int32_t peAction,
                                                 const PartnerComps* pcolComps) {
  // Each call uses its own clsJournal, so change flags and mirrors of one entry cannot reach the
  // next.
  try {
    clsJournal entry(g_);
    entry.SetJournalItem(poItem, poFld);
    // The list is copied, so the entry does not depend on how long the caller's list lives. It
    // must be set before CreateDataFiles; without one, the choice of computers is left to the
    // sending wrapper.
    if (pcolComps) entry.MsgsForComps(std::make_shared<PartnerList>(*pcolComps));
    entry.CreateDataFiles(peAction);
  } catch (const Error&) {
    // A failure goes to the error handler here and is not rethrown by this method, so one entry
    // that fails does not by itself stop the caller's run.
    if (g_.errHandler) g_.errHandler->HandleError("clsJournalProcessor.CreateJournalDataFiles");
  }
}

// ---------------------------------------------------------------------------
// The lines

void clsJournalProcessor::UpdateProperty(const ol::mapi::Message& poJournal,
                                         const std::string& psKey, std::string psValue) {
  // Applies one received line to the entry and, for a value that is set, writes the same value to
  // its mirror. Without the mirror the next inspection would see the import as a local change and
  // send it out again. A key that matches no branch is ignored.
  try {
    clsFolderMonitor& fldmon = JFldmon(g_);
    // Categories keeps the marker, because ImportCategoryChange receives the change text as it was
    // sent; for the other keys the marker simply means empty.
    if (psValue == "@DEL@" && psKey != "Categories") psValue.clear();
    auto text = [&](const char* field, const char* mirror) {
      poJournal.Set(field, Variant(psValue));
      fldmon.SetNamedProp(poJournal, mirror, Variant(psValue), 0);
    };
    auto number = [&](const char* field, const char* mirror) {
      // An empty value, which is also what the delete marker has become by now, sets the field to
      // 0, the value the sender replaced by the marker.
      if (psValue.empty()) {
        poJournal.Set(field, Variant(int32_t{0}));
        return;
      }
      const int32_t v = Variant(psValue).ToInt32();
      poJournal.Set(field, Variant(v));
      fldmon.SetNamedProp(poJournal, mirror, Variant(v), 4);
    };
    // Dates travel in UTC while the entry and its mirror hold local time. At two hours ahead of
    // UTC, 10:00 in the line becomes 12:00 in both, and the mirror takes the same fixed format
    // that SetPropsInNamedProps writes.
    auto date = [&](const char* field, const char* mirror) {
      // An emptied date is set to the no-date value, but its mirror becomes an empty text, not
      // that value written out as a date.
      if (psValue.empty()) {
        poJournal.Set(field, Variant(Date::NoDate()));
        fldmon.SetNamedProp(poJournal, mirror, Variant(std::string()), 0);
        return;
      }
      std::string gmt = psValue;
      const Date local = Utils(g_, "clsJournalProc.UpdateProperty").GMTToLocal(kxCDate(g_, gmt));
      poJournal.Set(field, Variant(local));
      fldmon.SetNamedProp(poJournal, mirror, Variant(os::date::FormatFixed(local)), 0);
    };
    if (psKey == "Subject") {
      poJournal.Subject(psValue);
      fldmon.SetNamedProp(poJournal, "kxSubject", Variant(psValue), 0);
    } else if (psKey == "Categories") {
      // The line describes a change to be worked into the categories the entry has here, so the
      // mirror takes the combined result. CatAll below replaces the whole list instead.
      const std::string cats =
          ItemGeneral::ImportCategoryChange(g_, poJournal.Categories(), psValue);
      poJournal.Categories(cats);
      fldmon.SetNamedProp(poJournal, "kxCategories", Variant(cats), 0);
    } else if (psKey == "CatAll") {
      poJournal.Categories(psValue);
      Log("clsConProc.ProcessLine: all categories imported: " + psValue);
      fldmon.SetNamedProp(poJournal, "kxCategories", Variant(psValue), 0);
    } else if (psKey == "Links") {
      // The mirror is read back from the entry after the links are imported, in the form
      // HasJournalChanged compares with; the received text has another form.
      ItemGeneral::ImportLinks(g_, poJournal, psValue);
      fldmon.SetNamedProp(poJournal, "kxLinks",
                          Variant(ItemGeneral::GetLinksNamedProp(g_, poJournal)), 0);
    } else if (psKey == "ContactNames") {
      text("ContactNames", "kxContactNames");
    } else if (psKey == "Type") {
      text("Type", "kxType");
    } else if (psKey == "Sensitivity") {
      number("Sensitivity", "kxSensitivity");
    } else if (psKey == "Importance") {
      number("Importance", "kxImportance");
    } else if (psKey == "Mileage") {
      text("Mileage", "kxMileage");
    } else if (psKey == "BillingInformation") {
      text("BillingInformation", "kxBillingInformation");
    } else if (psKey == "Companies") {
      text("Companies", "kxCompanies");
    } else if (psKey == "Start") {
      date("Start", "kxStart");
    } else if (psKey == "End") {
      date("End", "kxEnd");
    }
  } catch (const Error& e) {
    Log("clsJournalProc.UpdateProperty: error# " + Number(e.Number()) +
        " not displayed when updating propery " + psKey + " with value: " + psValue +
        ". Error: " + e.Description());
    // The number is kept, because the import decides by it whether the message stays or counts as
    // failed.
    throw Error(e.Number(), "clsJournalProc.UpdateProperty", e.Description());
  }
}

// Applies the lines of a text message in file order. The caller saves the entry afterwards and
// removes one it has just made if this raises.
void clsJournalProcessor::ImportJournalDataFromTxt(const ol::mapi::Message& poJournal,
                                                   const std::string& psFile) {
  // Held outside the try block so that the handler can close the file, and only if it was really
  // opened.
  std::optional<os::TextFile> file;
  try {
    file.emplace(g_.machine().files(), psFile, os::TextFile::Mode::Input);
    // The header was taken apart from the message data already; here it only has to be skipped to
    // reach the lines.
    if (!file->Eof()) file->LineInput();  // the header
    bool has_data = false;
    const std::vector<ItemGeneral::TxtDataRow> rows =
        ItemGeneral::ImportTxtData(g_, *file, has_data);
    if (has_data)
      for (const ItemGeneral::TxtDataRow& row : rows) UpdateProperty(poJournal, row.key, row.value);
    file->Close();
  } catch (const Error& e) {
    if (file) file->Close();
    std::string subject;
    try {
      subject = poJournal.Subject();
    } catch (const Error&) {
    }
    Log("clsJournalProc.ImportJournalDataFromTxt: error# " + Number(e.Number()) + " for " +
        subject + " error= " + e.Description());
    throw Error(e.Number(), "clsJournalProc.ImportJournalDataFromTxt", e.Description());
  }
}

// ---------------------------------------------------------------------------
// The import

ol::mapi::Message clsJournalProcessor::EntryWithID(const std::string& psID,
                                                   const ol::mapi::Folder& poFld,
                                                   bool& pbDuplicates) {
  // Passes the import's name along, so that messages from the shared search can be traced to it.
  return ItemWithID(g_, JFldmon(g_), psID, poFld, pbDuplicates, "clsJournalProc.pmsgImportJournal");
}

ol::mapi::Message clsJournalProcessor::ImportItemFile(
    const std::string& psMsgFile, const ol::mapi::Folder& poFld, const std::string& psID,
    const std::string& psLinks, const std::string& psType, ol::mapi::Message& poReplaced) {
  // Makes a new entry from the item file and only then removes the one it replaces. A failure at
  // any earlier step therefore leaves the old entry in place.
  clsFolderMonitor& fldmon = JFldmon(g_);
  ol::mapi::Message made;
  try {
    made = poFld.Items().Add(Variant(kJournalType));
    made.Import(psMsgFile, ol::ItemBase::kSaveAsMsg);
    // The file decides what the new item becomes, so its kind is checked after the import.
    // Anything but a journal entry is refused before the first explicit save.
    if (!ItemGeneral::IsJournalItem(made))
      Raise(kItemFileFailed, kImportP, "the item file holds no journal entry");
    // Its IDs and the unfinished mark from the first save, one save: a stop
    // before the end leaves a copy the next reading of this message removes.
    fldmon.SetNamedPropUnsaved(made, "kxSCid", Variant(psID), 0);
    fldmon.SetNamedPropUnsaved(made, "kxFldID", Variant(fldmon.GetFldID(poFld)), 0);
    fldmon.SetNamedPropUnsaved(made, "kxImportOpen", Variant(true), 2);
    made.Save();
    fldmon.SetToviLMT(made);
    // A dash is the sender's sign for no links; empty text is treated the same way.
    if (psLinks != "-" && !psLinks.empty()) ItemGeneral::ImportLinks(g_, made, psLinks);
    // Comes after the links, so their mirror includes what was just imported.
    SetPropsInNamedProps(made);
    if ((psType == "JOUNEW" || psType == "JOUUPD") && g_.settings.UseTovimerCats)
      ItemGeneral::SetNewOrChangedCat(g_, made, psType == "JOUNEW");
    // The unfinished mark is lifted last and stored by the final save, after links, mirrors and
    // categories are done.
    fldmon.SetNamedPropUnsaved(made, "kxImportOpen", Variant(false), 2);
    made.Save();
  } catch (const Error& e) {
    // The half-made copy is removed, and a failure of that removal is swallowed so that the first
    // error is the one reported.
    if (!made.IsNothing()) {
      try {
        fldmon.DeleteItem(made, true);
      } catch (const Error&) {
      }
    }
    // The store's own error is what the person is told.
    refused_error_ = e.Number() == kItemFileFailed ? ol::hr::kCorruptData : e.Number();
    // A store-wide failure keeps its number so that the caller recognises it; anything else
    // becomes 890, with the real number left in refused_error_. An ordinary error 5 is thus raised
    // as 890 while the person is told 5.
    const int32_t n =
        clsProtocolProc::IsStoreWideFailure(e.Number()) ? e.Number() : kItemFileFailed;
    Raise(n, kImportP, "the item file could not be imported: " + e.Description());
  }
  // The new entry stands: only now the one it replaces goes.
  if (!poReplaced.IsNothing()) {
    fldmon.DeleteItem(poReplaced, true);
    // The caller's variable is emptied as well, so it cannot go on using an entry that has been
    // deleted.
    poReplaced = ol::mapi::Message();
  }
  return made;
}

// Works in stages: take the header apart, find the folder, find the entry the message belongs to,
// then import the item file or the lines. The error handler at the end decides whether the message
// is kept for another reading or goes to the manager as a failed import.
void clsJournalProcessor::pmsgImportJournal(const std::string& psMsgType,
                                            const std::string& psMsgData, const std::string& psFile,
                                            clsComputer& poComp) {
  const bool sync = psMsgType == "SYNJOU";
  // Stays true until the header is understood and the item file is known to be there; the manager
  // is told, so it can tell such a failure from a later one.
  bool in_header = true;
  bool item_file_failed = false;
  std::string path, subject;
  try {
    clsFolderMonitor& fldmon = JFldmon(g_);
    Log("clsJournalProc.pmsgImportJournal: header: " + psMsgType + ": " + psMsgData +
        " from file: " + psFile);
    const std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
    // Four fields are a header without links, five one with them. The first must then give at
    // least marker, ID and form, and the third exactly start, end and subject.
    if (fields.size() < 4 || fields.size() > 5) Raise(9, kImportP, "Subscript out of range");
    const std::vector<std::string> f0 = kxSplit(g_, fields[0], "#$");
    const std::vector<std::string> f2 = kxSplit(g_, fields[2], "#$");
    if (f0.size() < 3 || f2.size() != 3) Raise(9, kImportP, "Subscript out of range");
    const std::string id = f0[1];
    const bool whole = f0[2] == "M";
    const std::string start = f2[0], end = f2[1];
    subject = f2[2];
    path = fields[3];
    const std::string links = fields.size() > 4 ? fields[4] : "-";
    const std::string msg_file = whole ? JournalItemFilePath(psFile) : psFile;
    // A whole entry arrives as two files. The item file is looked for before any folder or entry
    // is touched.
    if (whole && !g_.machine().files().FileExists(msg_file)) {
      if (!g_.goRemDataProc) Raise(890, kImportP, "the received-data reader is not running");
      g_.goRemDataProc->HandleMsgFileMissing(psFile);
    }
    in_header = false;

    ol::mapi::Folder folder;
    if (sync) {
      // The folder is looked up for the first message of the sync data and kept in g_.goSyncFld
      // for the following ones.
      if (g_.goSyncFld.IsNothing()) {
        g_.goSyncFld = fldmon.GetSyncFolder(path, true, poComp);
        if (!g_.goSyncFld.IsNothing())
          Log("clsJournalProc.pmsgImportJournal: folder to import set to " + g_.goSyncFld.Name() +
              " from folderpath" + path);
      }
      folder = g_.goSyncFld;
      // The folder ID is the last part of the path, if there is more than one: "A#*B#*77" gives
      // "77", a plain "A" gives an empty ID.
      const std::vector<std::string> parts = kxSplit(g_, path, "#*");
      const std::string fld_id = parts.size() > 1 ? parts.back() : std::string();
      // Checked for each message, even when the folder was kept from an earlier one, because the
      // sender and the path's folder ID come with the message.
      if (!folder.IsNothing() && !fldmon.MaySyncDataLand(folder, fld_id, poComp)) {
        Log("clsJournalProc.pmsgImportJournal: sync data from computer " + poComp.Name() +
            " for folder " + folder.Name() + " refused: the folder is not synced with it");
        Raise(910, kImportP, "folder not synced with the sender");
      }
    } else if (psMsgType == "SYNWJO") {
      // A lookup that fails is treated like a folder that was not found, so both end in the same
      // test below.
      try {
        folder = fldmon.GetFldFromFldPath(path, false, false, false);
      } catch (const Error&) {
        folder = ol::mapi::Folder();
      }
      // Merge data only for a folder synced with the sender itself.
      if (folder.IsNothing() || !fldmon.IsSyncedWithComp(folder, poComp)) {
        if (!g_.goRemDataProc) Raise(890, kImportP, "the received-data reader is not running");
        g_.goRemDataProc->HandleSyncMrgFileMissing(kJournalMergeKind);
      }
    } else {
      folder = fldmon.GetSyncFolder(path, false, poComp);
    }
    if (folder.IsNothing()) Raise(900, kImportP, "folder not found");
    Log("clsJournalProc.pmsgImportJournal: folder to import in: " + folder.Name());
    const std::string fld_id = fldmon.GetFldID(folder);

    // Takes its own copy of the subject, because the search rewrites the string and the outer one
    // is still needed with " CrLf " for the messages. Duplicates are not asked about; the first
    // match is used.
    auto found_logically = [&] {
      bool dups = false;
      std::string s = subject;
      return FindJournalOnLogicalID(folder, start, end, s, dups, false, false).item;
    };
    auto set_ids = [&](const ol::mapi::Message& entry) {
      fldmon.SetIDsInNamedProps(entry, id, fld_id);
      entry.Save();
    };
    // Called on the ways out that finish the message, including those that import nothing, so the
    // count of sync data follows the messages handled and not the entries made.
    auto counted = [&] {
      if (sync) ++g_.giSyncItemsImported;
      if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
    };

    // The entry to update, or the one the item file replaces.
    ol::mapi::Message target;
    // The ID is tried first and the logical identity only when no entry carries it, since subject
    // and times may have changed while the ID stays.
    if (!sync) {
      bool dups = false;
      target = EntryWithID(id, folder, dups);
      if (!dups && !target.IsNothing()) JFldmon(g_).BeginImport(target, folder);
      // With two entries under one ID there is no telling which to update. The person is told,
      // neither entry is changed, and the message counts as handled.
      if (dups) {
        if (g_.lang)
          g_.ShowMsgBox(g_.lang->GetStr(568, folder.Name()) + "\r\n\r\n" +
                            g_.lang->GetStr(623, id) + "\r\n" +
                            g_.lang->GetStr(588, folder.Name()) + target.Subject() + "\r\n\r\n" +
                            g_.lang->GetStr(579),
                        "JournalDupID", true);
        Log("clsJournalProc.pmsgImportJournal: two entries carry the ID " + id + " in folder " +
            folder.Name() + "; nothing is imported");
        counted();
        return;
      }
      if (target.IsNothing()) {
        const ol::mapi::Message found = found_logically();
        if (found.IsNothing()) {
          if (psMsgType == "JOUUPD") {
            // A JOUUPD from a third computer may come before the JOUNEW it
            // follows: the message waits while the monitor says so.
            bool del_files = true;
            std::string lmt = fields[1];
            std::string local;
            // The sender's modification time comes in UTC and is wanted in local time; if it
            // cannot be read, the monitor gets an empty text and still decides.
            try {
              local = os::date::FormatFixed(Utils(g_, kImportP).GMTToLocal(kxCDate(g_, lmt)));
            } catch (const Error&) {
            }
            fldmon.HandleItemNotFound(folder, local, id, del_files, "ImportJournal",
                                      ol::mapi::Folder());
            if (!del_files) Raise(890, kImportP, "JOUUPD of an entry not yet here");
            // Changed lines alone cannot make a complete entry, so such an update ends here. A
            // whole one goes on with no target and is created as new.
            if (!whole) {
              Log("clsJournalProc.pmsgImportJournal: item to update not found on kxSCid or "
                  "logical ID!");
              counted();
              return;
            }
          }
        } else if (psMsgType == "SYNWJO") {
          // True ends the import with the found entry left to the monitor's decision; false makes
          // it the entry that this message replaces or updates.
          if (fldmon.ProcessSyncMergeImport(found, folder)) {
            counted();
            return;
          }
          target = found;
        } else if (whole) {
          Log("clsJournalProc.pmsgImportJournal: item already exists on logical ID in this "
              "folder and will be replaced by imported item with ID " +
              id);
          // The local entry is not deleted here: ImportItemFile removes it once the new one has
          // been saved.
          target = found;
        } else {
          Log("clsJournalProc.pmsgImportJournal: item already exists on logical ID in this "
              "folder. ID is changed to " +
              id);
          // The message carries only lines, so the local entry stays, takes the sender's ID and is
          // then updated like one found by ID.
          set_ids(found);
          target = found;
        }
      }
    } else if (!g_.gbSyncFldWasEmpty) {
      // In sync data an entry already here under the same subject and times is not imported again.
      // It only takes the sender's ID and fresh mirrors. With gbSyncFldWasEmpty set, the search is
      // skipped and the message makes a new entry.
      const ol::mapi::Message found = found_logically();
      if (!found.IsNothing()) {
        if (fldmon.GetItemID(found) != id) {
          try {
            set_ids(found);
            Log("clsJournalProc.pmsgImportJournal: kxSCid of item set to: " + id);
          } catch (const Error&) {
            const std::string line =
                "clsJournalProc.pmsgImportJournal: journal entry could not be saved with new "
                "kxSCid: " +
                id;
            Log(line);
            if (g_.syncLog) g_.syncLog->WriteToLog(line);
          }
        }
        SetPropsInNamedProps(found);
        counted();
        return;
      }
    }

    ol::mapi::Message entry;
    if (whole) {
      // Set only around this call and left true when it raises. The handler then knows that an 890
      // came from the item file, and keeps the message.
      item_file_failed = true;
      entry = ImportItemFile(msg_file, folder, id, links, psMsgType, target);
      item_file_failed = false;
    } else {
      bool made = false;
      entry = target;
      // A save the store refuses keeps the message for the next reading.
      auto save = [&] {
        try {
          entry.Save();
        } catch (const Error& e) {
          // A store-wide failure passes with its own number. Any other refusal is raised as 890,
          // with the store's number put aside in refused_error_ for the handler.
          if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
          refused_error_ = e.Number();
          Raise(890, kImportP, "the journal entry could not be saved: " + e.Description());
        }
      };
      // No entry to update, so one is made and saved with its IDs and the unfinished mark before
      // the lines are applied to it.
      if (entry.IsNothing()) {
        entry = folder.Items().Add(Variant(kJournalType));
        fldmon.SetNamedPropUnsaved(entry, "kxSCid", Variant(id), 0);
        fldmon.SetNamedPropUnsaved(entry, "kxFldID", Variant(fld_id), 0);
        fldmon.SetNamedPropUnsaved(entry, "kxImportOpen", Variant(true), 2);
        made = true;
        save();
      }
      try {
        ImportJournalDataFromTxt(entry, psFile);
        if ((psMsgType == "JOUNEW" || psMsgType == "JOUUPD") && g_.settings.UseTovimerCats)
          ItemGeneral::SetNewOrChangedCat(g_, entry, psMsgType == "JOUNEW");
        // Written again after the lines so that an entry that was already here also ends up with
        // the message's ID and the ID of this folder.
        fldmon.SetNamedPropUnsaved(entry, "kxSCid", Variant(id), 0);
        fldmon.SetNamedPropUnsaved(entry, "kxFldID", Variant(fld_id), 0);
        if (made) fldmon.SetNamedPropUnsaved(entry, "kxImportOpen", Variant(false), 2);
        save();
        fldmon.SetToviLMT(entry);
      } catch (const Error&) {
        // An entry made here and not finished would go to every partner.
        if (made) {
          try {
            fldmon.DeleteItem(entry, true);
          } catch (const Error&) {
          }
        }
        throw;
      }
    }
    Log("clsJournalProc.pmsgImportJournal: " + id + " " + entry.Subject() +
        " imported in fld: " + folder.Name());
    counted();
  } catch (const Error& e) {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
    int32_t n = e.Number();
    const std::string item = g_.lang ? g_.lang->GetStr(kTextJournalItem) : std::string();
    // Without a manager there is nobody to report to, so the error goes on with its own number.
    if (!g_.goManager) Raise(n, kImportP, e.Description());
    const bool store_wide = clsProtocolProc::IsStoreWideFailure(n);
    // Three kinds of failure keep the message: one that concerns the whole store, one already
    // marked as kept, and an 890 from the item file or a refused save. An 890 for an update that
    // came too early is none of these and goes to the manager below.
    if (store_wide || n == clsProtocolProc::kKeptUnapplied ||
        (n == 890 && (item_file_failed || refused_error_ != 0))) {
      // Kept: told the first time this message fails so, with the store's
      // error (890 itself tells the person nothing).
      const int32_t told = n == 890 && refused_error_ != 0 ? refused_error_ : n;
      // Cleared once it has been read, or a later message failing with 890 for another reason
      // would be taken for a refused save.
      refused_error_ = 0;
      // A kept message is read again and may fail the same way each time, so the person is told
      // only the first time. Without a protocol processor to remember this, each failure is told.
      if (n != clsProtocolProc::kKeptUnapplied &&
          (!g_.goProtProc || g_.goProtProc->FirstFailure(psFile, told))) {
        Log("clsJournalProc.pmsgImportJournal: error# " + Number(told) + " " + e.Description() +
            "; the message is kept");
        g_.goManager->TellKept(told, e.Description(), kImportP, item,
                               Replace(subject, " CrLf ", "\r\n"));
      }
      // A store-wide failure leaves as kKeptUnapplied and the others with their own number, so a
      // refused save still leaves as 890 even though the person was told the store's error.
      Raise(store_wide ? clsProtocolProc::kKeptUnapplied : n, kImportP, e.Description());
    }
    // For the remaining failures the manager decides; it gets the raw header data, whether this
    // was sync data and whether the header had been understood.
    g_.goManager->HandleImportError(n, e.Description(), psFile, path, psMsgData, kImportP, sync,
                                    in_header, item, Replace(subject, " CrLf ", "\r\n"), 0);
  }
}

}  // namespace tov
