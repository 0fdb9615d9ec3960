// The folder's item-ID list and the deletion check that compares it with
// the items there: what was deleted while the engine was away goes out as
// delete messages.
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

// The item-ID list: what the deletion check allows and waits for.
constexpr int64_t kLargestShrink = 140;
constexpr size_t kShortestEntry = 4;
constexpr int kLatencyMinutes = 5;

// "9:5" or "23:58": minutes after midnight; nothing for any other text.
std::optional<int> ParseTimeOfDay(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto hour = number(text.substr(0, colon));
  const auto minute = number(text.substr(colon + 1));
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return *hour * 60 + *minute;
}

// Each ";"-separated part of a list, the text after the last ";" included.
template <typename F>
void ForEachEntry(std::string_view list, F&& f) {
  for (size_t from = 0;;) {
    const size_t end = list.find(';', from);
    f(list.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return;
    from = end + 1;
  }
}

// Whether a list of `count` values, as HeldValues::List gives it, parses
// back into exactly those values: none holds a ";" or a "*".
bool PlainList(const std::string& list, size_t count) {
  if (list.empty()) return count == 0;
  return list.find('*') == std::string::npos &&
         static_cast<size_t>(std::count(list.begin(), list.end(), ';')) == count + 1;
}

// A list without the whole entries of that ID, plain and pending alike;
// the text after the last ";" is no closed entry and stays.
std::string WithoutEntriesOf(std::string_view list, std::string_view id, bool& removed) {
  std::string kept;
  removed = false;
  if (!id.empty() && id.find_first_of(";*") == std::string_view::npos) {
    // Found where the ID stands, not entry by entry: a long list is copied
    // once. An entry starts the list or follows a ";" and is closed by one.
    size_t copied = 0;
    for (size_t at = list.find(id); at != std::string_view::npos; at = list.find(id, at + 1)) {
      if (at < copied || (at > 0 && list[at - 1] != ';')) continue;
      const size_t after = at + id.size();
      if (after >= list.size() || (list[after] != ';' && list[after] != '*')) continue;
      const size_t end = list[after] == ';' ? after : list.find(';', after);
      if (end == std::string_view::npos) continue;
      kept.append(list.substr(copied, at - copied));
      copied = end + 1;
      removed = true;
    }
    kept.append(list.substr(copied));
    return kept;
  }
  kept.reserve(list.size());
  for (size_t from = 0;;) {
    const size_t end = list.find(';', from);
    const std::string_view part = list.substr(from, end == std::string_view::npos ? end : end - from);
    if (end == std::string_view::npos) {
      kept += part;
      return kept;
    }
    if (part.substr(0, part.find('*')) == id)
      removed = true;
    else
      (kept += part) += ';';
    from = end + 1;
  }
}

// Two times of day apart, the short way round midnight.
int MinutesApart(int a, int b) {
  const int difference = std::abs(a - b);
  return std::min(difference, 24 * 60 - difference);
}

}  // namespace

// ---------------------------------------------------------------------------
// Item-ID list and deletion check

std::string clsFolder::GetAllIdsInFld() {
  heldIds_.Forget();
  try {
    const ol::mapi::Items items = Folder_.Items();
    if (items.Count() == 0) return {};
    const auto tag = static_cast<uint32_t>(HeldMonitor()->GetNamedPropTag(Folder_, "kxSCid", 0));
    // Read with their places, so that the next checks can bring them up from
    // the store's changes; by the table where the store cannot give them so.
    if (tag && heldIds_.Read(items, tag)) {
      CleanUpUtils();
      idsRead_ = heldIds_.List(';');
      idsPlain_ = PlainList(idsRead_, heldIds_.size());
      return idsRead_;
    }
    const ol::mapi::Table table = items.MAPITable();
    table.Filter().Set(ol::Restriction::Exist(tag));
    table.Restrict();
    table.Columns({tag});
    const std::vector<ol::mapi::Table::Row> rows = table.GetRows(table.GetRowCount());
    std::string ids = ";";
    for (const ol::mapi::Table::Row& row : rows) {
      if (!row.empty()) ids += row[0].ToString();
      ids += ";";
    }
    CleanUpUtils();
    return ids;
  } catch (const Error& e) {
    Log("clsFolder.GetAllIdsInFld: error# (ns) " + std::to_string(e.Number()) + " continuing...");
    CleanUpUtils();
    heldIds_.Forget();
    return {};
  }
}

bool clsFolder::IdsBroughtUp() {
  if (g_.gbCheckAllFlds || !heldIds_.mark()) return false;
  try {
    const auto tag = static_cast<uint32_t>(HeldMonitor()->GetNamedPropTag(Folder_, "kxSCid", 0));
    const ol::mapi::Items items = Folder_.Items();
    const std::optional<uint64_t> mark = heldIds_.mark();
    if (!tag || !heldIds_.BringUp(items, tag)) return false;
    if (heldIds_.mark() != mark) {
      idsRead_ = items.Count() == 0 ? std::string() : heldIds_.List(';');
      idsPlain_ = PlainList(idsRead_, heldIds_.size());
    }
    return true;
  } catch (const Error&) {
    heldIds_.Forget();
    return false;
  }
}

void clsFolder::CheckFldDeletions() {
  int16_t step = 1;
  try {
    if (g_.gbMonitoring)
      Log("clsFolder.CheckFldDeletions: folder " + msFolderName + " will be checked for deletions");
    step = 2;
    const std::string previous = GetHiddenMsgValue("AllitemIDs");
    const bool brought_up = IdsBroughtUp();
    std::string current = brought_up ? idsRead_ : GetAllIdsInFld();
    // Against the list the last check left, as the wrapper's own edits
    // since changed it, the store's changes tell which of its IDs went: the
    // pass looks at those and at the entries after the IDs as read then
    // (pending ones, IDs added since) instead of at every ID.
    std::optional<std::vector<std::string>> lost;
    if (brought_up && idsShaped_ && idsPlain_ && previous == idsStored_ &&
        previous.ends_with(idsTail_))
      lost = heldIds_.LostSinceSettled();
    const std::string tail = idsTail_;
    const std::unordered_set<std::string> removed = idsRemoved_;
    const auto stored = [&](const std::string& list) {
      idsStored_ = list;
      heldIds_.Settle();
      idsShaped_ =
          heldIds_.LostSinceSettled().has_value() && idsPlain_ && list.starts_with(idsRead_);
      idsTail_ = idsShaped_ ? list.substr(idsRead_.size()) : std::string();
      idsRemoved_.clear();
    };
    step = 3;
    if (current == previous) {
      stored(previous);
      if (g_.gbMonitoring)
        Log("clsFolder.CheckFldDeletions: no extra deletions in folder " + msFolderName);
      return;
    }
    step = 4;
    if (static_cast<int64_t>(previous.size()) - static_cast<int64_t>(current.size()) >
        kLargestShrink) {
      // An archived or restored folder must not delete the partners' items.
      Log("clsFolder.CheckFldDeletions: more then 10 items are gone in folder " + msFolderName +
          ". Most likely folder has been archived or restored. No DEL messages are created");
      SetHiddenMsgValue("AllitemIDs", current, false);
      stored(current);
      return;
    }
    int32_t deleted = 0;
    step = 5;
    if (previous.empty()) {
      if (g_.gbMonitoring)
        Log("clsFolder.CheckFldDeletions: no previous ids saved yet in folder " + msFolderName);
    } else {
      step = 6;
      if (previous.find(';') != std::string::npos) {
        const std::shared_ptr<clsFolderMonitor> monitor = HeldMonitor();
        const Date now = g_.machine().clock().Now();
        const int now_minute = now.Hour() * 60 + now.Minute();
        // The IDs the current list holds, also those given a pending entry on
        // the way: a set, so that a large folder costs no search per ID. The
        // views point into the lists as read, which do not change. With the
        // store's changes at hand, the held IDs answer instead.
        const std::string listed = lost ? std::string() : current;
        std::unordered_set<std::string_view> present;
        if (!lost) {
          present.reserve(listed.size() / 8 + 1);
          ForEachEntry(listed, [&](std::string_view id) {
            if (!id.empty()) present.insert(id);
          });
        }
        const auto is_present = [&](std::string_view id) {
          return present.count(id) || (lost && heldIds_.Holds(std::string(id)));
        };
        std::vector<std::string_view> entries;
        if (lost) {
          for (const std::string& id : *lost)
            if (!removed.count(id)) entries.push_back(id);
          ForEachEntry(tail, [&](std::string_view part) { entries.push_back(part); });
        } else {
          ForEachEntry(previous, [&](std::string_view part) { entries.push_back(part); });
        }
        for (const std::string_view part : entries) {
          if (part.size() < kShortestEntry) continue;
          const size_t star = part.find('*');
          const std::string_view id = part.substr(0, star);
          if (is_present(id)) continue;
          if (star == std::string_view::npos) {
            const std::string time =
                std::to_string(now.Hour()) + ":" + std::to_string(now.Minute());
            const std::string entry = std::string(id) + "*" + time + ";";
            current += entry;
            present.insert(id);
            Log("clsFolder.CheckFldDeletions: latency time starts for item " + entry);
            continue;
          }
          const std::string_view time = part.substr(star + 1);
          const std::optional<int> missed_minute = ParseTimeOfDay(time);
          if (!missed_minute) {
            Log("clsFolder.CheckFldDeletions: sTime is no valid date: " + std::string(time));
            continue;
          }
          if (MinutesApart(*missed_minute, now_minute) <= kLatencyMinutes) {
            current += std::string(part) + ";";
            present.insert(id);
            continue;
          }
          const std::string missing(id);
          bool duplicates = false;
          if (!monitor->FindItemInFolder(missing, Folder_, duplicates).IsNothing()) continue;
          const int64_t skipped = g_.goProtProc ? g_.goProtProc->PartnersSkipped() : 0;
          const std::string owed = GetHiddenMsgValue("DeletesOwed");
          const bool was_owed = (";" + owed).find(";" + missing + ";") != std::string::npos;
          if (ItemGeneral::UsesCalendarMetaData(g_, Folder_)) {
            const std::shared_ptr<clsAppProcessor> processor = g_.goAppProc;
            if (!processor)
              Raise(kObjectMissing, "clsFolder.CheckFldDeletions", "no appointment processor");
            // Its ID was told to the partners: a delete the Deleted Items
            // watcher did not get to write (a stop, an ID lost with it) is
            // still theirs to hear. The record goes with the message.
            processor->CreateAppDelMsg(Folder_, missing);
          } else {
            monitor->CreateItemDelMsg(missing, Folder_, nullptr, false);
          }
          // A partner missed it: the next check tells every partner again.
          if (g_.goProtProc && g_.goProtProc->PartnersSkipped() != skipped) {
            current += std::string(part) + ";";
            present.insert(id);
            if (!was_owed) SetHiddenMsgValue("DeletesOwed", owed + missing + ";", false);
          } else if (was_owed) {
            std::string rest;
            for (const std::string& entry : SplitAll(owed, ";"))
              if (!entry.empty() && entry != missing) rest += entry + ";";
            SetHiddenMsgValue("DeletesOwed", rest, false);
          }
          ++deleted;
        }
      }
    }
    step = 7;
    SetHiddenMsgValue("AllitemIDs", current, false);
    stored(current);
    step = 8;
    if (g_.gbMonitoring)
      Log("clsFolder.CheckFldDeletions: " +
          (deleted == 0 ? std::string("NO") : std::to_string(deleted)) +
          " items were deleted in folder " + msFolderName);
  } catch (const Error&) {
    Report("clsFolder.CheckFldDeletions", step);
  }
}

void clsFolder::StoredIdsEdited(const std::string& before, const std::string& after,
                                const std::string& appended, const std::string& removed) {
  if (!idsShaped_ || before != idsStored_) return;
  idsStored_ = after;
  if (!appended.empty()) {
    idsTail_ += appended;
  } else if (!removed.empty()) {
    bool gone = false;
    idsTail_ = WithoutEntriesOf(idsTail_, removed, gone);
    idsRemoved_.insert(removed);
  }
  idsShaped_ = after.ends_with(idsTail_);
}

void clsFolder::AddIDtoItemIDs(const std::string& psID) {
  const std::string list = GetHiddenMsgValue("AllitemIDs");
  // Whole closed entries only: an ID that ends another one is still missing.
  for (size_t from = 0, end; (end = list.find(';', from)) != std::string::npos; from = end + 1)
    if (std::string_view(list).substr(from, end - from) == psID) return;
  const std::string entry = psID + ";";
  SetHiddenMsgValue("AllitemIDs", list + entry, false);
  StoredIdsEdited(list, list + entry, entry, {});
}

void clsFolder::OweDelete(const std::string& psID) {
  if (psID.empty()) return;
  // Listed as missing since before the latency: the next check sends it.
  const Date since = g_.machine().clock().Now().AddSeconds(-(kLatencyMinutes + 1) * 60);
  const std::string list = GetHiddenMsgValue("AllitemIDs");
  const std::string entry =
      psID + "*" + std::to_string(since.Hour()) + ":" + std::to_string(since.Minute());
  if ((";" + list).find(";" + psID + "*") == std::string::npos &&
      (";" + list).find(";" + psID + ";") == std::string::npos) {
    SetHiddenMsgValue("AllitemIDs", list + entry + ";", false);
    StoredIdsEdited(list, list + entry + ";", entry + ";", {});
  }
  const std::string owed = GetHiddenMsgValue("DeletesOwed");
  if ((";" + owed).find(";" + psID + ";") == std::string::npos)
    SetHiddenMsgValue("DeletesOwed", owed + psID + ";", false);
}

void clsFolder::RemoveIDfromItemIDs(const std::string& psID) {
  try {
    const std::string list = GetHiddenMsgValue("AllitemIDs");
    if (psID.empty() || list.find(psID) == std::string::npos) return;
    // Whole entries only, plain and pending alike: an ID left behind in
    // either form would be reported as deleted later.
    bool removed = false;
    const std::string kept = WithoutEntriesOf(list, psID, removed);
    if (removed) {
      SetHiddenMsgValue("AllitemIDs", kept, false);
      StoredIdsEdited(list, kept, {}, psID);
    }
  } catch (const Error&) {
    Report("clsFolder.RemoveIDfromItemIDs");
  }
}

}  // namespace tov
