// Each synchronised field's last change on an item ("kxFieldTimes"): when a
// partner's change meets a change of the person's that the partner has not
// seen, every field keeps its later change, on both computers alike.
#include <cmath>
#include <limits>
#include <map>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/folders/clsFolderMonitor_Items.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

using namespace items_internal;

namespace {

// A field's value as last stamped, when it changed (seconds, UTC) and the
// value it replaced.
struct Stamp {
  std::string hash;
  int64_t time = 0;
  // The hash of the replaced value, not the value itself; empty at a first stamp.
  std::string prev;
};
using Stamps = std::map<std::string, Stamp>;

// Stands for a partner that sent no times. No local time is larger, so the message's value wins in
// MergeImportedFields, which stores the present time in its place.
constexpr int64_t kNoTime = std::numeric_limits<int64_t>::max();

// Values are compared by their text, so two that read the same count as unchanged.
std::string Hash(const Variant& v) { return Fnv1a(v.ToString()); }

// "Name=hash,time,prev;" for each field.
Stamps Parse(const std::string& text) {
  // Entries without a name, a second part or a number for the time are skipped, and the rest still
  // count. "Subject=ab12,500,cd34" gives hash ab12, time 500 and prev cd34; the last part may be
  // missing. If a name occurs twice, the later entry stands.
  Stamps out;
  for (const std::string& entry : SplitAll(text, ";")) {
    const size_t eq = entry.find('=');
    if (eq == std::string::npos || eq == 0) continue;
    const std::vector<std::string> parts = SplitAll(entry.substr(eq + 1), ",");
    if (parts.size() < 2) continue;
    Stamp s;
    s.hash = parts[0];
    try {
      s.time = std::stoll(parts[1]);
    } catch (...) {
      continue;
    }
    if (parts.size() > 2) s.prev = parts[2];
    out[Trim(entry.substr(0, eq))] = s;
  }
  return out;
}

// The map keeps the names sorted, so equal stamps give equal text whichever computer writes them.
std::string Format(const Stamps& stamps) {
  std::string out;
  for (const auto& [name, s] : stamps)
    out += name + "=" + s.hash + "," + std::to_string(s.time) + "," + s.prev + ";";
  return out;
}

std::string Shown(const Variant& v) {
  std::string text = v.ToString();
  if (text.size() > 80) text = text.substr(0, 80) + "...";
  return "'" + text + "'";
}

}  // namespace

namespace {
// UTC, so that times from computers in different zones compare. The serial counts days: 1.5 gives
// 129,600 seconds, and rounding takes off what the fraction can't hold exactly.
int64_t Seconds(SrvGlobals& g, Date local) {
  const Date utc = ol::mapi::Utils(g.machine()).LocalToGMT(local);
  return std::llround(utc.Serial() * 86400.0);
}
}  // namespace

// Compares each field's present hash with its stamp and stamps anew only those that differ, with
// the old hash moved to prev. A stamp ab12 at 100 whose field now hashes to cd34, on an item
// modified at 500, becomes cd34, 500, ab12. The property is set without a save, which is left to
// the caller.
void clsFolderMonitor::StampFields(const ol::mapi::Message& poItem) {
  // Cleared first, so the times of an earlier item can't go out with this one.
  outgoing_times_.clear();
  try {
    Stamps stamps = Parse(GetNamedProp(poItem, "kxFieldTimes", 0).ToString());
    const int64_t when = Seconds(g_, poItem.LastModificationTime());
    bool changed = false;
    for (const auto& [name, value] : SyncedFieldValues(poItem)) {
      const std::string h = Hash(value);
      const auto at = stamps.find(name);
      if (at != stamps.end() && at->second.hash == h) continue;
      stamps[name] = {h, when, at == stamps.end() ? std::string() : at->second.hash};
      changed = true;
    }
    outgoing_times_ = Format(stamps);
    if (changed) SetNamedPropUnsaved(poItem, "kxFieldTimes", Variant(outgoing_times_), 0);
  } catch (const Error& e) {
    // Without stamps the partner takes the message as it comes, as before.
    outgoing_times_.clear();
    Log("clsFldMon.StampFields: error# (NS) " + std::to_string(e.Number()) + " " + e.Description() +
        " for item " + SubjectOf(poItem));
  }
}

// Runs before a partner's data is written to the item and keeps its ID, stamps and values for
// MergeImportedFields. An item without an ID leaves no snapshot.
void clsFolderMonitor::BeginImport(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld) {
  import_.reset();
  if (poItem.IsNothing()) return;
  try {
    // The person's change not yet inspected goes to the partners first: the
    // import's mark would take it for the program's own.
    const std::string mark = GetToviLMT(poItem);
    if (!mark.empty() && !GetItemID(poItem).empty()) {
      bool pending = GetNamedProp(poItem, "kxInspect", 2).ToBool();
      if (!pending) {
        Date markDate;
        try {
          std::string text = mark;
          markDate = kxCDate(g_, text);
        } catch (const Error&) {
        }
        pending = poItem.LastModificationTime() > markDate || IsChangedInToviLMTWindow(poItem);
      }
      if (pending) {
        Log("clsFldMon.BeginImport: the person's change of " + SubjectOf(poItem) +
            " is sent before the partner's change is imported");
        CreateItemChangedMsg(poItem, poFld);
      }
    }
    // Taken after the pending change has been handed on, so it holds the item as that step left
    // it.
    ImportSnapshot snap;
    snap.id = GetItemID(poItem);
    snap.stamps = GetNamedProp(poItem, "kxFieldTimes", 0).ToString();
    snap.values = SyncedFieldValues(poItem);
    if (!snap.id.empty()) import_ = std::move(snap);
  } catch (const Error& e) {
    Log("clsFldMon.BeginImport: error# (NS) " + std::to_string(e.Number()) + " " + e.Description() +
        " for item " + SubjectOf(poItem));
  }
}

// Goes through the fields as the import left them and puts back those whose local change is later.
// It needs a snapshot from BeginImport; that and the received times are taken out first, so
// neither serves another item, even after an early return. With local time 500 against 300 the
// local value returns; at 300 against 300 the message's value stays.
void clsFolderMonitor::MergeImportedFields(const ol::mapi::Message& poItem) {
  ImportSnapshot snap = std::move(*import_);
  import_.reset();
  std::string received;
  received.swap(received_times_);
  try {
    if (GetItemID(poItem) != snap.id) return;
    const Stamps local = Parse(snap.stamps);
    // A data file's line, else the stamps an item file brought along.
    const std::string brought = GetNamedProp(poItem, "kxFieldTimes", 0).ToString();
    // Without received times, stamps equal to the snapshot's are this item's own and say nothing
    // about the partner's.
    const bool known = !received.empty() || brought != snap.stamps;
    const Stamps remote = Parse(!received.empty() ? received : brought);
    std::map<std::string, Variant> before(snap.values.begin(), snap.values.end());
    const int64_t now = Seconds(g_, g_.machine().clock().Now());
    Stamps merged;
    for (const auto& [name, value] : SyncedFieldValues(poItem)) {
      const auto was = before.find(name);
      const auto l = local.find(name);
      const auto r = remote.find(name);
      const std::string hn = Hash(value);
      if (was == before.end()) {
        merged[name] = {hn, r != remote.end() ? r->second.time : now, {}};
        continue;
      }
      const std::string hb = Hash(was->second);
      if (hb == hn) {
        Stamp s = l != local.end() ? l->second : Stamp{};
        s.hash = hn;
        // The values agree, so only the times can differ: the later one is taken, 300 out of 100
        // and 300.
        if (r != remote.end() && r->second.hash == hn) s.time = std::max(s.time, r->second.time);
        merged[name] = s;
        continue;
      }
      // No stamps at all lets the message win over any local time; stamps that lack this field
      // count as 0, so a local change with a time wins.
      const int64_t rt = !known ? kNoTime : r != remote.end() ? r->second.time : 0;
      const int64_t lt = l != local.end() ? l->second.time : 0;
      // One change time on both sides is one change the program wrote
      // differently on each (an escaped separator, a prefix): the message's
      // value stands, as before.
      const bool keep_local = lt > rt;
      if (keep_local) {
        poItem.Set(name, was->second);
        merged[name] = {hb, lt, l != local.end() ? l->second.prev : std::string()};
        if (g_.IsDetailLogging())
          Log("clsFldMon.MergeFields: " + name + " of " + SubjectOf(poItem) +
              " keeps this computer's later change " + Shown(was->second));
        continue;
      }
      // The partner changed it without having seen the person's value here.
      if (l != local.end() && r != remote.end() && !r->second.prev.empty() && r->second.prev != hb)
        Log("clsFldMon.MergeFields: " + name + " of " + SubjectOf(poItem) +
            " was changed on both computers: the later change " + Shown(value) +
            " is kept on both, this computer's " + Shown(was->second) + " is not");
      merged[name] = {hn, rt == kNoTime ? now : rt, hb};
    }
    SetNamedPropUnsaved(poItem, "kxFieldTimes", Variant(Format(merged)), 0);
  } catch (const Error& e) {
    Log("clsFldMon.MergeFields: error# (NS) " + std::to_string(e.Number()) + " " + e.Description() +
        " for item " + SubjectOf(poItem));
  }
}

// Gives an unstamped item a starting point: time 0, so a field changed later on either side
// outranks it. An item that already has stamps is left alone.
void clsFolderMonitor::StartFieldTimes(const ol::mapi::Message& poItem) {
  try {
    if (!GetNamedProp(poItem, "kxFieldTimes", 0).ToString().empty()) return;
    Stamps stamps;
    for (const auto& [name, value] : SyncedFieldValues(poItem)) stamps[name] = {Hash(value), 0, {}};
    SetNamedPropUnsaved(poItem, "kxFieldTimes", Variant(Format(stamps)), 0);
  } catch (const Error& e) {
    Log("clsFldMon.StartFieldTimes: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description() + " for item " + SubjectOf(poItem));
  }
}

// Takes the received times as they are, without a merge, but hashes the values the item really
// holds. A field the partner sent no time for gets 0, and the received times are used up.
void clsFolderMonitor::AdoptReceivedFieldTimes(const ol::mapi::Message& poItem) {
  std::string received;
  received.swap(received_times_);
  try {
    const Stamps remote = Parse(received);
    Stamps stamps;
    for (const auto& [name, value] : SyncedFieldValues(poItem)) {
      const auto r = remote.find(name);
      stamps[name] = {Hash(value), r != remote.end() ? r->second.time : 0,
                      r != remote.end() ? r->second.prev : std::string()};
    }
    SetNamedPropUnsaved(poItem, "kxFieldTimes", Variant(Format(stamps)), 0);
  } catch (const Error& e) {
    Log("clsFldMon.AdoptReceivedFieldTimes: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description() + " for item " + SubjectOf(poItem));
  }
}

}  // namespace tov
