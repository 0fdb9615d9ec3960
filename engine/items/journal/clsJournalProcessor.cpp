// The journal entry's mirrors, its times in UTC and its search by logical
// identity.
#include "engine/items/journal/clsJournalProcessor.h"

#include <functional>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {
namespace {

constexpr int32_t kStartLid = 0x8706;
constexpr int32_t kEndLid = 0x8708;
constexpr std::string_view kDuplicateID = "duplicateID";
constexpr uint32_t kPrSubject = 0x0037001E;

std::string Num(int32_t n) { return std::to_string(n); }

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
  const ol::mapi::Message entry = ol::mapi::Message::From(poJournal);
  std::string subject;
  try {
    subject = entry.Subject();
  } catch (const Error&) {
  }
  Log("clsJIproc.SetPropsInNamedProps: runs for " + subject);
  int32_t line = 0;
  // Each statement on its own: one that fails is logged and the next run.
  auto run = [&](const std::function<void()>& statement) {
    try {
      statement();
    } catch (const Error& e) {
      Log("clsJIproc.SetPropsInNamedProps: error# " + Num(e.Number()) + " for " + subject +
          " error= " + e.Description() + " line#: " + Num(line));
    }
  };
  auto fldmon = [&]() -> clsFolderMonitor& {
    if (!g_.gofldmon) Raise(91, "clsJournalProcessor", "no folder monitor");
    return *g_.gofldmon;
  };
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
    if (v != 0) fldmon().SetNamedProp(entry, "kxSensitivity", Variant(v), 4);
  });
  run([&] {
    const int32_t v = entry.Get("Importance").ToInt32();
    if (v > 0) fldmon().SetNamedProp(entry, "kxImportance", Variant(v), 4);
  });
  line = 5;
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
    const std::string body = Trim(entry.Body());
    if (!body.empty()) text("kxBodyCheckSum", Num(kxStrChecksum(body)));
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
  try {
    const ol::mapi::Utils& utils = Utils(g_, kProc);
    const ol::Object on = g_.outlookYear == 2000 ? poJournal : MapiObject(poJournal);
    const auto tag = [&](int32_t lid) {
      return static_cast<uint32_t>(utils.GetIDsFromNames(on, ol::kPsLog, lid, false)) |
             ol::pt::kSysTime;
    };
    const ol::Object item = MapiObject(poJournal);
    const auto text = [&](int32_t lid) {
      const Variant v = utils.GetOneProp(item, tag(lid));
      return v.IsEmpty() ? std::string() : os::date::FormatFixed(v.ToDate());
    };
    psStartGMT = text(kStartLid);
    psEndGMT = text(kEndLid);
    utils.Cleanup();
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError(kProc);
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  }
}

// ---------------------------------------------------------------------------
// The search

clsJournalProcessor::FoundEntries clsJournalProcessor::FindJournalOnLogicalID(
    const ol::mapi::Folder& poFld, const std::string& psStart, const std::string& psEnd,
    std::string& psSubject, bool& pbDuplicates, bool pbNoKxSCid, bool pbRestrict) {
  constexpr const char* kProc = "FindJournalOnLogicalID";
  int32_t step = 0;
  try {
    const ol::mapi::Items items = poFld.Items();
    if (items.Count() == 0) return {};
    step = 2;
    const std::string store_id = poFld.StoreID();
    const std::string name = poFld.Name();
    if (!tags_.has_folder || tags_.name != name || tags_.store_id != store_id)
      tags_ = Tags{true, store_id, name, 0, 0, 0};
    step = 3;
    if (tags_.start == 0) {
      const ol::mapi::Utils& utils = Utils(g_, kProc);
      auto resolve = [&](const ol::Object& on) {
        const int32_t s = utils.GetIDsFromNames(on, ol::kPsLog, kStartLid, false);
        const int32_t e = utils.GetIDsFromNames(on, ol::kPsLog, kEndLid, false);
        const int32_t id = utils.GetIDsFromNames(on, ol::kProgramSet, "kxSCid", false);
        tags_.start = s ? static_cast<uint32_t>(s) | ol::pt::kSysTime : 0;
        tags_.end = e ? static_cast<uint32_t>(e) | ol::pt::kSysTime : 0;
        tags_.id = static_cast<uint32_t>(id) | ol::pt::kString8;
      };
      if (g_.outlookYear == 2000) {
        for (const ol::mapi::Message& item : items)
          if (ItemGeneral::IsJournalItem(item)) resolve(item);
      } else {
        resolve(poFld);
      }
    }
    step = 4;
    if (tags_.start == 0 || tags_.end == 0) {
      Log("clsJournalProc.FindJournalOnLogicalID: hex tags in " + name +
          " not set: no journal entry in this folder found while #items = " + Num(items.Count()));
      return {};
    }
    step = 5;
    std::string start_text = psStart;
    Date start = Date::NoDate();
    try {
      start = kxCDate(g_, start_text);
      // A text that reads as no date is no start to search on.
      if (!IsValidDateTime(g_, Variant(start))) Raise(13, kProc, "Type mismatch");
    } catch (const Error& e) {
      Log("clsJournalProc.FindJournalOnLogicalID: error# " + Num(e.Number()) +
          " while trying to convert " + psStart + " to a valid date");
      throw;
    }
    step = 6;
    std::string end_text = psEnd;
    const Date end = kxCDate(g_, end_text);
    step = 7;
    psSubject = Replace(psSubject, " CrLf ", "\r\n");
    step = 8;
    std::vector<ol::Restriction> terms;
    terms.push_back(ol::Restriction::Property(kPrSubject, ol::RELOP_EQ, Variant(psSubject)));
    terms.push_back(ol::Restriction::Property(tags_.start, ol::RELOP_EQ, Variant(start)));
    terms.push_back(ol::Restriction::Property(tags_.end, ol::RELOP_EQ, Variant(end)));
    terms.push_back(ol::Restriction::Property(tags_.id, ol::RELOP_NE, Variant(kDuplicateID)));
    if (pbNoKxSCid)
      terms.push_back(ol::Restriction::Property(tags_.id, ol::RELOP_EQ, Variant(std::string())));
    const ol::mapi::Table table = items.MAPITable();
    table.Filter().Clear();
    table.Filter().Set(ol::Restriction::And(std::move(terms)));
    table.Columns({ol::tag::kEntryId});
    if (!g_.goRDOSession) Raise(91, kProc, "no MAPI session");
    const ol::mapi::Utils& utils = Utils(g_, kProc);
    auto open = [&](const ol::mapi::Table::Row& row) {
      return g_.goRDOSession->GetMessageFromID(utils.HexFromBinary(row.at(0)), store_id);
    };
    FoundEntries found;
    if (pbRestrict) {
      step = 9;
      found.items.emplace();
      table.Restrict();
      table.GoToFirst();
      for (ol::mapi::Table::Row row = table.GetRow(); !row.empty(); row = table.GetRow())
        found.items->push_back(open(row));
    } else {
      step = 10;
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
    if (step == 5) throw Error(e.Number(), kProc, e.Description());
    Log("clsJournalProc.FindJournalOnLogicalID: error# (NS) " + Num(e.Number()) + " " +
        e.Description() + " linenumber: " + Num(step));
    Raise(e.Number(), kProc, std::string(kProc) + ": " + e.Description());
  }
}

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
